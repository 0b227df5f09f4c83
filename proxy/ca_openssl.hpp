#pragma once
// Owning handles and small helpers over the OpenSSL C API used by the certificate code.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tessavo::proxy {

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct PKeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyFree>;

// Drains OpenSSL's error queue of this thread into one text ("unknown error" when it is empty).
std::string take_openssl_errors();
// An error naming the failed step, with what OpenSSL queued for it.
Error openssl_failure(std::string_view step);

// PEM text in, parsed object out; errors carry OpenSSL's reason.
Result<X509Ptr> parse_certificate_pem(std::string_view pem);
Result<PKeyPtr> parse_private_key_pem(std::string_view pem);

std::string certificate_to_pem(X509* cert);
std::string certificate_to_der(X509* cert);
// Unencrypted PKCS#8 ("-----BEGIN PRIVATE KEY-----").
std::string private_key_to_pem(EVP_PKEY* key);

}  // namespace tessavo::proxy
