#include "ios/pair_record.hpp"

#include <openssl/crypto.h>

#include "ios/plist.hpp"

namespace tessavo::ios {

PairRecord::~PairRecord() {
  if (!host_private_key_pem.empty())
    OPENSSL_cleanse(host_private_key_pem.data(), host_private_key_pem.size());
}

namespace {

// Certificates and keys are data members in records the system writes; accept text as well.
std::optional<std::string> bytes_member(plist_t record, const char* key) {
  plist_t node = dict_get(record, key);
  if (auto data = data_value(node)) return data;
  return string_value(node);
}

}  // namespace

Result<PairRecord> parse_pair_record(std::string_view plist_bytes) {
  auto parsed = parse_plist(plist_bytes);
  if (!parsed.ok()) return make_error("pair record is not readable: " + parsed.error());
  plist_t root = parsed.value().get();
  if (!is_dict(root)) return make_error("pair record is not a dictionary");
  PairRecord record;
  struct Field {
    const char* key;
    std::string* target;
    bool text;
  };
  const Field fields[] = {
      {"HostID", &record.host_id, true},
      {"SystemBUID", &record.system_buid, true},
      {"HostCertificate", &record.host_certificate_pem, false},
      {"HostPrivateKey", &record.host_private_key_pem, false},
      {"DeviceCertificate", &record.device_certificate_pem, false},
  };
  for (const Field& field : fields) {
    auto value = field.text ? string_value(dict_get(root, field.key)) : bytes_member(root, field.key);
    if (!value) return make_error(std::string("pair record lacks ") + field.key);
    *field.target = std::move(*value);
  }
  return record;
}

}  // namespace tessavo::ios
