#pragma once
// One request the fake received, for tests that check what a client asked and in which order.
#include <string>

namespace tessavo::fakes {

struct FakeRequest {
  std::string channel;  // "mux", "lockdown" or the service name
  std::string request;  // MessageType, Request, Command or RequestType
  std::string label;    // lockdown's "Label"; empty elsewhere
  std::string udid;     // the device addressed; empty for ListDevices and ReadBUID
  std::string detail;   // GetValue's Key, StartService's Service, Connect's port; else empty
};

}  // namespace tessavo::fakes
