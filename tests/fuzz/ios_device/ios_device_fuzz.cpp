// Fuzz target: bytes as a device or the multiplexer would send them. The first byte chooses the
// reader: a multiplexer message, a lockdown frame, a service answer, the profile installer's
// response, a provisioning-profile blob or a pair record. Nothing may crash, hang or grow without
// bound, however the bytes are made.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ios/app_records.hpp"
#include "ios/config_profile_records.hpp"
#include "ios/device_values.hpp"
#include "ios/length_prefix.hpp"
#include "ios/lockdown_codec.hpp"
#include "ios/pair_record.hpp"
#include "ios/provisioning_profile_records.hpp"
#include "ios/usbmux_codec.hpp"

namespace {

using namespace tessavo::ios;

void multiplexer_message(std::string_view bytes) {
  auto header = parse_mux_header(bytes);
  if (!header.ok() || header.value().length > bytes.size()) return;
  auto answer = parse_plist(bytes.substr(kMuxHeaderSize, header.value().length - kMuxHeaderSize));
  if (!answer.ok()) return;
  (void)parse_device_list(answer.value().get());
  (void)mux_result_number(answer.value().get());
  if (auto record = data_value(dict_get(answer.value().get(), "PairRecordData")))
    (void)parse_pair_record(*record);
}

void lockdown_frame(std::string_view bytes) {
  auto length = parse_length_prefix(bytes, kMaxLockdownMessage);
  if (!length.ok() || length.value() > bytes.size() - 4) return;
  auto answer = parse_plist(bytes.substr(4, length.value()));
  if (!answer.ok()) return;
  plist_t root = answer.value().get();
  (void)check_lockdown_answer(root);
  (void)check_session_ssl(root);
  (void)service_endpoint(root);
  Device device;
  apply_public_values(device, dict_get(root, "Value"));
  (void)plist_xml(root);
}

void service_answer(std::string_view bytes) {
  auto answer = parse_plist(bytes);
  if (!answer.ok()) return;
  (void)apps_from_lookup_answer(answer.value().get());
  (void)profiles_from_copy_all_answer(answer.value().get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      multiplexer_message(bytes);
      break;
    case 1:
      lockdown_frame(bytes);
      break;
    case 2:
      service_answer(bytes);
      break;
    case 3:
      (void)config_profiles_from_bytes(bytes);
      break;
    case 4:
      (void)profile_from_blob(bytes);
      break;
    default:
      (void)parse_pair_record(bytes);
      break;
  }
  return 0;
}
