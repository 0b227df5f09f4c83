#include "test_ca.hpp"

#include <openssl/x509v3.h>

#include <stdexcept>

namespace tessavo::proxy::testing {

PKeyPtr make_key(const std::string& kind) {
  EVP_PKEY* key = nullptr;
  if (kind.rfind("EC:", 0) == 0) {
    key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kind.substr(3).c_str());
  } else if (kind.rfind("RSA:", 0) == 0) {
    key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(std::stoul(kind.substr(4))));
  } else {
    key = EVP_PKEY_Q_keygen(nullptr, nullptr, kind.c_str());
  }
  if (!key) throw std::runtime_error("key generation failed for " + kind);
  return PKeyPtr(key);
}

X509Ptr make_ca_cert(EVP_PKEY* key) {
  X509Ptr cert(X509_new());
  X509_set_version(cert.get(), X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 365);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Test CA"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("Tessavo Tests"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                            std::pair{NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature"}}) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(cert.get(), extension, -1);
    X509_EXTENSION_free(extension);
  }
  const bool ed25519 =
      EVP_PKEY_get_base_id(key) == EVP_PKEY_ED25519 || EVP_PKEY_get_base_id(key) == EVP_PKEY_ED448;
  if (X509_sign(cert.get(), key, ed25519 ? nullptr : EVP_sha256()) <= 0) {
    throw std::runtime_error("CA signing failed");
  }
  return cert;
}

InstallationSettings settings_with_ca(const std::string& kind) {
  PKeyPtr key = make_key(kind);
  X509Ptr cert = make_ca_cert(key.get());
  InstallationSettings settings;
  settings.ca_cert_pem = certificate_to_pem(cert.get());
  settings.ca_key_pem = private_key_to_pem(key.get());
  return settings;
}

std::string verify_against(X509* leaf, X509* ca) {
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, ca);
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  X509_STORE_CTX_init(context, store, leaf, nullptr);
  std::string outcome;
  if (X509_verify_cert(context) != 1) {
    outcome = X509_verify_cert_error_string(X509_STORE_CTX_get_error(context));
  }
  X509_STORE_CTX_free(context);
  X509_STORE_free(store);
  return outcome;
}

}  // namespace tessavo::proxy::testing
