#include "src/host/linux/machine_id.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "common/os_error.hpp"
#include "common/utf8.hpp"
#include "config/app_config.hpp"

namespace tessavo::host::linux_impl {

std::string machine_guid_for(const std::string& raw_id) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const std::string_view key = config::kIdentifier;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(raw_id.data()), raw_id.size(), digest, &length);
  std::string hex;
  for (int i = 0; i < 16; ++i) hex += fmt::format("{:02x}", digest[i]);
  return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4),
                     hex.substr(16, 4), hex.substr(20, 12));
}

Result<std::string> machine_id_from(const std::vector<std::string>& candidates) {
  int last_error = ENOENT;
  for (const auto& path : candidates) {
    std::ifstream in(path);
    if (!in) {
      last_error = errno ? errno : ENOENT;
      continue;
    }
    std::ostringstream content;
    content << in.rdbuf();
    std::string id = trim_unicode_whitespace(content.str());
    if (id.empty()) return make_error(fmt::format("The machine id in {} is empty", path));
    return machine_guid_for(id);
  }
  return make_error(os_error_text(last_error));
}

}  // namespace tessavo::host::linux_impl
