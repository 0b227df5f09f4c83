#pragma once
// What a fake device's Web Inspector shim answers once the check-in is done, read from a scenario's
// "inspector" member (values are plist-JSON, see plist_json.hpp):
//
// "inspector": {
//   "applications": {"PID:101": {"WIRApplicationNameKey": "Safari", ...}, ...},
//       WIRApplicationDictionaryKey of the answer to _rpc_getConnectedApplications: (any value; order
//       kept); absent: the answer has no such member
//   "listings": {"PID:101": {"1": {"WIRPageIdentifierKey": 1, "WIRTitleKey": ..., "WIRURLKey": ...}}},
//       WIRListingKey of the answer to _rpc_forwardGetListing: for that application (any value);
//       an application without one gets an answer without WIRListingKey
//   "silent": ["application_list", "PID:102"],
//       requests never answered: the application list, or that application's listing
//   "page_socket": "echo" | "ws://127.0.0.1:PORT/devtools/page/ID" | {"<text>": [<message>, ...]}
//       what a page does with the DevTools messages of _rpc_forwardSocketData: after the socket
//       setup: "echo" sends each back as _rpc_applicationSentData:; a ws:// address carries each as a
//       text message to that DevTools page (a headless browser's) and its answers back; an object
//       sends, for a message with exactly that text, the listed bodies (each one whole property list,
//       normally {"__selector": ..., "__argument": ...}) and nothing for other messages
// }
//
// The shim answers _rpc_reportIdentifier: with _rpc_reportCurrentState:, which nobody awaits, and the
// socket setup with the application's listing again, as a device reports a page under inspection.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "tests/fakes/ios_device/plist_value.hpp"

namespace tessavo::fakes {

struct FakeInspector {
  PlistValue applications;                                // empty: not sent
  std::map<std::string, PlistValue> listings;             // application id -> WIRListingKey
  std::set<std::string> silent;                           // "application_list" or application ids
  std::string page_socket;                                // "", "echo", "script" or a ws:// address
  std::map<std::string, std::vector<PlistValue>> script;  // for "script": text -> bodies
};

Result<FakeInspector> read_fake_inspector(const Json& object, const std::string& where);

}  // namespace tessavo::fakes
