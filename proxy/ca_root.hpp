#pragma once
// Making a fresh root CA for one installation (first start of the proxy).
#include <string>

#include "common/result.hpp"

namespace tessavo::proxy {

struct RootCaPem {
  std::string cert_pem;
  std::string key_pem;  // unencrypted PKCS#8
};

// A self-signed ECDSA P-256 CA, CN "Tessavo Root CA", O "Tessavo", valid from a day ago for 20 years,
// with basic constraints (CA), key usage (certificate and CRL signing, digital signature for the
// signed profile) and subject/authority key identifiers.
Result<RootCaPem> make_root_ca();

}  // namespace tessavo::proxy
