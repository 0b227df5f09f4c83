#include <fmt/format.h>

#include "tests/fakes/ios_device/device_ports.hpp"
#include "tests/fakes/ios_device/pair_credentials.hpp"
#include "tests/fakes/ios_device/pair_record.hpp"

namespace tessavo::fakes {
namespace {

// usbmuxd's result numbers.
constexpr std::uint64_t kResultOk = 0;
constexpr std::uint64_t kResultBadCommand = 1;
constexpr std::uint64_t kResultBadDevice = 2;
constexpr std::uint64_t kResultConnectionRefused = 3;

PlistValue device_properties(const FakeDevice& device) {
  PlistValue properties = PlistValue::dictionary();
  if (device.connection == "USB") {
    properties.set("ConnectionSpeed", plist_new_uint(480000000));
    properties.set("ConnectionType", "USB");
    properties.set("DeviceID", plist_new_uint(device.device_id));
    properties.set("LocationID", plist_new_uint(0x01100000u + device.device_id));
    properties.set("ProductID", plist_new_uint(0x12A8));
    properties.set("SerialNumber", device.udid);
  } else if (device.connection == "Network") {
    std::string address = encode_sockaddr(device.network_address, kLockdownPort).value_or(std::string());
    properties.set("ConnectionType", "Network");
    properties.set("DeviceID", plist_new_uint(device.device_id));
    properties.set("EscapedFullServiceName",
                   fmt::format("a4:d1:8c:00:00:{:02x}@{}._apple-mobdev2._tcp.local.", device.device_id & 0xFF,
                               device.network_address));
    properties.set("InterfaceIndex", plist_new_uint(4));
    properties.set("NetworkAddress", plist_new_data(address.data(), address.size()));
    properties.set("SerialNumber", device.udid);
  } else {
    properties.set("ConnectionType", device.connection);
    properties.set("DeviceID", plist_new_uint(device.device_id));
    properties.set("SerialNumber", device.udid);
  }
  return properties;
}

PlistValue attached(const FakeDevice& device) {
  PlistValue entry = PlistValue::dictionary();
  entry.set("DeviceID", plist_new_uint(device.device_id));
  entry.set("MessageType", "Attached");
  entry.set("Properties", device_properties(device));
  return entry;
}

PlistValue device_list(const FakeScenario& scenario) {
  PlistValue list(plist_new_array());
  for (const auto& device : scenario.devices) plist_array_append_item(list.get(), attached(device).release());
  PlistValue answer = PlistValue::dictionary();
  answer.set("DeviceList", list);
  return answer;
}

IoStatus reply(Connection& connection, std::uint32_t tag, const PlistValue& answer) {
  return connection.write_all(encode_mux_message(tag, answer.to_xml()));
}

IoStatus reply_result(Connection& connection, std::uint32_t tag, std::uint64_t number) {
  PlistValue answer = PlistValue::dictionary();
  answer.set("MessageType", "Result");
  answer.set("Number", plist_new_uint(number));
  return reply(connection, tag, answer);
}

// What the connection does after a request.
enum class Next { serve_more, end };

Next done_unless_ok(IoStatus status) {
  return status == IoStatus::ok ? Next::serve_more : Next::end;
}

// The list faults break both ways of learning the devices: ListDevices and Listen.
std::optional<Next> list_fault(Connection& connection, FakeState& state, std::uint32_t tag) {
  const std::string& fault = state.scenario().list_devices_fault;
  if (fault == "stall") {
    connection.stall();
    return Next::end;
  }
  if (fault == "oversized_length") {
    send_oversized_length(connection, tag);
    return Next::end;
  }
  if (fault == "error") return done_unless_ok(reply_result(connection, tag, kResultBadCommand));
  return std::nullopt;
}

Next list_devices(Connection& connection, FakeState& state, std::uint32_t tag) {
  if (auto failed = list_fault(connection, state, tag)) return *failed;
  return done_unless_ok(reply(connection, tag, device_list(state.scenario())));
}

// Every device is announced once; nothing is ever attached or detached later.
Next listen(Connection& connection, FakeState& state, std::uint32_t tag) {
  if (auto failed = list_fault(connection, state, tag)) return *failed;
  if (reply_result(connection, tag, kResultOk) != IoStatus::ok) return Next::end;
  for (const auto& device : state.scenario().devices) {
    if (reply(connection, 0, attached(device)) != IoStatus::ok) return Next::end;
  }
  connection.stall();
  return Next::end;
}

Next read_pair_record(Connection& connection, const FakeDevice* device, std::uint32_t tag) {
  if (device && device->faults.oversized_length == "mux") {
    send_oversized_length(connection, tag);
    return Next::end;
  }
  if (!device || !device->paired) return done_unless_ok(reply_result(connection, tag, kResultBadDevice));
  std::string record = pair_record_bytes(*device);
  PlistValue answer = PlistValue::dictionary();
  answer.set("PairRecordData", plist_new_data(record.data(), record.size()));
  return done_unless_ok(reply(connection, tag, answer));
}

// A successful Connect turns the socket into a pipe to the device port, served here to its end.
Next connect_device(Connection& connection, FakeState& state, const FakeDevice* device, std::uint16_t port,
                    std::uint32_t tag) {
  if (!device) return done_unless_ok(reply_result(connection, tag, kResultBadDevice));
  if (device->faults.stall == "connect") {
    connection.stall();
    return Next::end;
  }
  if (device->faults.oversized_length == "mux") {
    send_oversized_length(connection, tag);
    return Next::end;
  }
  if (port == kLockdownPort) {
    if (device->faults.lockdown_connect_refused) {
      return done_unless_ok(reply_result(connection, tag, kResultConnectionRefused));
    }
    if (reply_result(connection, tag, kResultOk) == IoStatus::ok) serve_lockdown(connection, state, *device);
    return Next::end;
  }
  auto service = state.take_service(*device, port);
  if (!service || device->faults.service_connect_refused) {
    return done_unless_ok(reply_result(connection, tag, kResultConnectionRefused));
  }
  if (reply_result(connection, tag, kResultOk) == IoStatus::ok)
    serve_service(connection, state, *device, *service);
  return Next::end;
}

}  // namespace

void send_oversized_length(Connection& connection, std::optional<std::uint32_t> mux_tag) {
  std::string announce =
      mux_tag ? encode_mux_header(MuxHeader{kOversizedLength, kMuxVersion, kMuxPlistMessage, *mux_tag})
              : encode_be32(kOversizedLength);
  if (connection.write_all(announce) == IoStatus::ok) connection.stall();
}

void serve_multiplexer(Connection& connection, FakeState& state) {
  Next next = Next::serve_more;
  while (next == Next::serve_more) {
    MuxHeader header;
    std::string body;
    if (read_mux_frame(connection, header, body) != IoStatus::ok) return;
    auto request = header.message == kMuxPlistMessage ? PlistValue::parse(body) : std::nullopt;
    plist_t fields = request ? request->get() : nullptr;
    std::string type = string_member(fields, "MessageType").value_or("");

    if (type == "ListDevices") {
      state.log({"mux", type, "", "", ""});
      next = list_devices(connection, state, header.tag);
    } else if (type == "Listen") {
      state.log({"mux", type, "", "", ""});
      next = listen(connection, state, header.tag);
    } else if (type == "ReadBUID") {
      state.log({"mux", type, "", "", ""});
      PlistValue answer = PlistValue::dictionary();
      answer.set("BUID", pair_credentials().system_buid);
      next = done_unless_ok(reply(connection, header.tag, answer));
    } else if (type == "ReadPairRecord") {
      std::string udid = string_member(fields, "PairRecordID").value_or("");
      state.log({"mux", type, "", udid, ""});
      next = read_pair_record(connection, state.device_by_udid(udid), header.tag);
    } else if (type == "Connect") {
      auto device_id = uint_member(fields, "DeviceID");
      std::uint16_t port = swap_port(uint_member(fields, "PortNumber").value_or(0));
      const FakeDevice* device = device_id && *device_id <= UINT32_MAX
                                     ? state.device_by_id(static_cast<std::uint32_t>(*device_id))
                                     : nullptr;
      state.log({"mux", type, "", device ? device->udid : "", fmt::format("{}", port)});
      next = connect_device(connection, state, device, port, header.tag);
    } else {
      state.log({"mux", type, "", "", ""});
      next = done_unless_ok(reply_result(connection, header.tag, kResultBadCommand));
    }
  }
}

}  // namespace tessavo::fakes
