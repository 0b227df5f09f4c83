#pragma once
// Small CAs of each accepted key kind for the certificate tests, made in memory.
#include <string>

#include "proxy/ca_openssl.hpp"
#include "proxy/installation_settings.hpp"

namespace tessavo::proxy::testing {

// OpenSSL key generation names: "EC:P-256", "EC:P-384", "EC:P-521", "RSA:2048", "ED25519", "ED448".
PKeyPtr make_key(const std::string& kind);

// A self-signed CA certificate (CN "Test CA", O "Tessavo Tests") for key.
X509Ptr make_ca_cert(EVP_PKEY* key);

// Settings holding a CA of that kind and the default hosts.
InstallationSettings settings_with_ca(const std::string& kind);

// Whether leaf verifies against ca as the only trust anchor; the failure text otherwise.
std::string verify_against(X509* leaf, X509* ca);

}  // namespace tessavo::proxy::testing
