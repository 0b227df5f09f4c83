#include "tests/fakes/ios_device/pair_record.hpp"

#include <fmt/format.h>

#include "tests/fakes/ios_device/pair_credentials.hpp"

namespace tessavo::fakes {
namespace {

plist_t data_node(const std::string& bytes) {
  return plist_new_data(bytes.data(), bytes.size());
}

std::string wifi_mac(const FakeDevice& device) {
  if (auto address = string_member(device.values.get(), "WiFiAddress")) return *address;
  std::uint32_t id = device.device_id;
  return fmt::format("a4:d1:8c:{:02x}:{:02x}:{:02x}", (id >> 16) & 0xFF, (id >> 8) & 0xFF, id & 0xFF);
}

}  // namespace

PlistValue make_pair_record(const FakeDevice& device) {
  const PairCredentials& pairing = pair_credentials();
  PlistValue record = PlistValue::dictionary();
  record.set("DeviceCertificate", data_node(pairing.device.certificate_pem));
  record.set("EscrowBag", data_node(fmt::format("escrow bag of {}", device.udid)));
  record.set("HostCertificate", data_node(pairing.host.certificate_pem));
  record.set("HostID", pairing.host_id);
  record.set("HostPrivateKey", data_node(pairing.host.key_pem));
  record.set("RootCertificate", data_node(pairing.root.certificate_pem));
  record.set("RootPrivateKey", data_node(pairing.root.key_pem));
  record.set("SystemBUID", pairing.system_buid);
  record.set("WiFiMACAddress", wifi_mac(device));
  return record;
}

std::string pair_record_bytes(const FakeDevice& device) {
  PlistValue record = make_pair_record(device);
  return device.pair_record_binary ? record.to_binary() : record.to_xml();
}

}  // namespace tessavo::fakes
