#include "proxy/config_profile.hpp"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/sha.h>
#include <plist/plist.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tessavo::proxy {
namespace {

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// A name-based UUID (version 5 layout) from the certificate digest and a label.
std::string uuid_from(const std::string& der, std::string_view label) {
  std::string input = der;
  input.append(label);
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest.data());
  digest[6] = static_cast<unsigned char>((digest[6] & 0x0f) | 0x50);
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3f) | 0x80);
  std::string text;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", digest[static_cast<std::size_t>(i)]);
    text += hex;
  }
  return text;
}

void set_string(plist_t dict, const char* key, const std::string& value) {
  plist_dict_set_item(dict, key, plist_new_string(value.c_str()));
}

plist_t root_certificate_payload(const std::string& der) {
  const std::string uuid = uuid_from(der, "root-payload");
  plist_t payload = plist_new_dict();
  set_string(payload, "PayloadCertificateFileName", "tessavo-root-ca.cer");
  plist_dict_set_item(payload, "PayloadContent", plist_new_data(der.data(), der.size()));
  set_string(payload, "PayloadDescription", "Adds the Tessavo root certificate authority");
  set_string(payload, "PayloadDisplayName", kProfileDisplayName);
  set_string(payload, "PayloadIdentifier", "com.apple.security.root." + uuid);
  set_string(payload, "PayloadOrganization", kProfileOrganization);
  set_string(payload, "PayloadType", "com.apple.security.root");
  set_string(payload, "PayloadUUID", uuid);
  plist_dict_set_item(payload, "PayloadVersion", plist_new_uint(1));
  return payload;
}

}  // namespace

Result<std::string> make_config_profile_xml(X509* ca_cert) {
  const std::string der = certificate_to_der(ca_cert);
  if (der.empty()) return make_error("cannot encode the CA certificate: " + take_openssl_errors());
  const std::string uuid = uuid_from(der, "profile");

  PlistPtr profile(plist_new_dict());
  plist_t content = plist_new_array();
  plist_array_append_item(content, root_certificate_payload(der));
  plist_dict_set_item(profile.get(), "PayloadContent", content);
  set_string(profile.get(), "PayloadDescription",
             "Lets Tessavo For Apps inspect this device's HTTPS traffic");
  set_string(profile.get(), "PayloadDisplayName", kProfileDisplayName);
  set_string(profile.get(), "PayloadIdentifier", "tessavo.for.apps.root-ca." + uuid);
  set_string(profile.get(), "PayloadOrganization", kProfileOrganization);
  plist_dict_set_item(profile.get(), "PayloadRemovalDisallowed", plist_new_bool(0));
  set_string(profile.get(), "PayloadType", "Configuration");
  set_string(profile.get(), "PayloadUUID", uuid);
  plist_dict_set_item(profile.get(), "PayloadVersion", plist_new_uint(1));

  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(profile.get(), &xml, &length);
  if (!xml) return make_error("cannot write the profile property list");
  std::string text(xml, length);
  plist_to_xml_free(xml);
  return text;
}

Result<std::string> make_signed_config_profile(X509* ca_cert, EVP_PKEY* ca_key) {
  auto xml = make_config_profile_xml(ca_cert);
  if (!xml) return xml;
  ERR_clear_error();
  std::unique_ptr<BIO, decltype(&BIO_free)> input(
      BIO_new_mem_buf(xml.value().data(), static_cast<int>(xml.value().size())), &BIO_free);
  std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
      CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_BINARY | CMS_PARTIAL), &CMS_ContentInfo_free);
  if (!cms) return make_error(take_openssl_errors());
  if (EVP_PKEY_get_base_id(ca_key) == EVP_PKEY_ED25519) {
    return make_error(
        "an Ed25519 CA key cannot sign CMS with this crypto library; name a signed profile file in the "
        "settings (profile_file) or use a P-256, P-384 or RSA CA");
  }
  if (!CMS_add1_signer(cms.get(), ca_cert, ca_key, nullptr, CMS_BINARY) ||
      CMS_final(cms.get(), input.get(), nullptr, CMS_BINARY) != 1) {
    return make_error(take_openssl_errors());
  }
  unsigned char* der = nullptr;
  int size = i2d_CMS_ContentInfo(cms.get(), &der);
  if (size <= 0) return make_error(take_openssl_errors());
  std::string signed_bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size));
  OPENSSL_free(der);
  return signed_bytes;
}

}  // namespace tessavo::proxy
