#pragma once
// The host's pair record for one device, as the multiplexer hands it out. It holds the host's
// private key: nothing here ever prints it, and it is wiped when the record goes.
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tessavo::ios {

struct PairRecord {
  std::string host_id;
  std::string system_buid;
  std::string host_certificate_pem;
  std::string host_private_key_pem;
  std::string device_certificate_pem;

  PairRecord() = default;
  PairRecord(const PairRecord&) = default;
  PairRecord(PairRecord&&) = default;
  PairRecord& operator=(const PairRecord&) = default;
  PairRecord& operator=(PairRecord&&) = default;
  ~PairRecord();
};

// Reads the record from its property list. Errors name the member that is missing, never a value.
Result<PairRecord> parse_pair_record(std::string_view plist_bytes);

}  // namespace tessavo::ios
