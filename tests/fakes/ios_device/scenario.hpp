#pragma once
// What a fake device setup holds, read from JSON. Values are plist-JSON (see plist_json.hpp).
//
// {"devices": [{
//    "udid": "00008030-001A2B3C4D5E6F70",          required; may repeat (one device on USB and network)
//    "device_id": 1,                                required, 1..4294967295, unique
//    "connection": "USB" | "Network" | "<other>",   default "USB"; other names are listed as given
//    "network_address": "192.168.1.20" | "fe80::1", required for "Network"
//    "paired": true,                                default true; false: no pair record, sessions refused
//    "pair_record_format": "xml" | "binary",        default "xml": the form ReadPairRecord hands out
//    "values": {"DeviceName": ..., ...},            lockdown values; UniqueDeviceID defaults to the udid
//    "public_values": ["DeviceName", ...],          keys readable without a session (default: the keys a
//                                                   device shows before a session, see kDefaultPublicValues)
//    "apps": {"com.example.a": {info}, ...},        the installation proxy's user apps, order kept
//    "generate_apps": 500,                          optional: this many synthetic apps after "apps"
//                                                   (com.example.generated00001, ...; every other one
//                                                   debuggable)
//    "provisioning_profiles": [{"plist": {...}} | {"raw": "<base64>"}],
//                                                   "plist": wrapped like a signed profile (binary bytes,
//                                                   the XML plist, then a signature that contains text);
//                                                   "raw": the stored bytes exactly
//    "config_profiles": {response dictionary},     MCInstall's GetProfileList answer
//    "config_profiles_format": "xml" | "binary",    default "xml"
//    "faults": {                                    each member switches on one failure:
//      "lockdown_connect": "refused",               Connect to port 62078 answers Number 3
//      "service_connect": "refused",                Connect to a started service's port answers Number 3
//      "lockdown_error": {"GetValue": "DeviceLocked", ...},
//                                                   that request answers {"Error": text}; requests:
//                                                   QueryType, GetValue, StartSession, StartService,
//                                                   StopSession
//      "start_session": "no_ssl_flag" | "ssl_false",   the session then stays in plain text
//      "start_service": "no_port" | "port_not_uint" | "no_service_ssl",
//      "wrong_device_certificate": true,            TLS shows a certificate that is not the pair record's
//      "stall": "connect" | "lockdown_get_value" | "start_session" | "tls" | "start_service"
//               | "service_reply" | "tunnel_handshake" | "discovery" | "checkin",
//                                                   that step is never answered ("connect": the
//                                                   multiplexer's Connect to any port of the device); the
//                                                   connection stays open until the host closes it or the
//                                                   fake stops
//      "oversized_length": "mux" | "lockdown" | "service",
//                                                   the answer is a length of 2 GiB and nothing more; "mux":
//                                                   the answers to ReadPairRecord and Connect for this device
//      "expanding_answer": "lockdown",              GetValue answers a binary list: the device's text values
//                                                   beside "Nested", 24 levels that each refer twice to the
//                                                   next (2^24 objects to a reader that copies every
//                                                   reference)
//      "installation_proxy": "lookup_result_missing" | "lookup_result_array",
//      "misagent": "payload_missing" | "payload_non_data",
//      "mcinstall": "not_dictionary" | "garbage",
//      "tunnel": "wrong_magic" | "not_json" | "no_client_parameters" | "no_client_address"
//                | "no_server_address" | "no_mtu",  the CoreDevice tunnel's handshake reply
//      "rsd": "no_services" | "empty_services" | "no_messaging_protocol_version" | "no_uuid"
//             | "no_properties" | "no_web_inspector",  the discovery handshake message
//      "web_inspector": "refused" | "first_reply_start_service" | "second_reply_other"
//                       | "first_reply_no_request" | "checkin_error"}
//                                                   "refused": discovery names a port nobody listens on
//    "inspector": {...}                             the Web Inspector shim's answers (inspector_scenario.hpp)
//  }],
//  "mux_faults": {"list_devices": "error" | "stall" | "oversized_length"}}
//                 ListDevices and Listen alike; "error": they answer Result Number 1
//
// The CoreDevice tunnel (com.apple.internal.devicecompute.CoreDeviceProxy) needs root and /dev/net/tun in a
// network namespace of the caller's own: each tunnel is a TUN device whose kernel address fd00:N::1 is the
// device's; discovery and the Web Inspector service are kernel sockets listening there (see tunnel.hpp).
//
// How the fake answers beyond what a scenario sets: lockdown holds no values inside domains; "Pair" is
// refused with PairingDialogResponsePending (nobody taps Trust); the installation proxy pages "Browse" ten
// apps at a time; "Listen" (libusbmuxd's event subscription) gets every device announced once. libusbmuxd
// rejects a device list holding an unknown connection type, and libimobiledevice reaches network devices by
// their IP address rather than through the multiplexer, so those two only serve clients that ask the
// multiplexer for everything.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "tests/fakes/ios_device/inspector_scenario.hpp"
#include "tests/fakes/ios_device/plist_value.hpp"

namespace tessavo::fakes {

struct FakeDeviceFaults {
  bool lockdown_connect_refused = false;
  bool service_connect_refused = false;
  std::map<std::string, std::string> lockdown_error;  // request -> error text
  std::string start_session;                          // "" or one of the values above, likewise below
  std::string start_service;
  bool wrong_device_certificate = false;
  std::string stall;
  std::string oversized_length;
  std::string expanding_answer;
  std::string installation_proxy;
  std::string misagent;
  std::string mcinstall;
  std::string tunnel;
  std::string rsd;
  std::string web_inspector;
};

struct FakeDevice {
  std::string udid;
  std::uint32_t device_id = 0;
  std::string connection = "USB";
  std::string network_address;  // text form, for "Network"
  bool paired = true;
  bool pair_record_binary = false;
  PlistValue values;  // dictionary
  std::vector<std::string> public_values;
  PlistValue apps;                                 // dictionary: bundle id -> info
  std::vector<std::string> provisioning_profiles;  // stored bytes
  PlistValue config_profiles;                      // dictionary
  bool config_profiles_binary = false;
  FakeDeviceFaults faults;
  FakeInspector inspector;
};

struct FakeScenario {
  std::vector<FakeDevice> devices;
  std::string list_devices_fault;  // "", "error", "stall", "oversized_length"
};

Result<FakeScenario> read_fake_scenario(const Json& json);

}  // namespace tessavo::fakes
