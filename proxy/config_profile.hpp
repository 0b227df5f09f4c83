#pragma once
// The configuration profile that installs the root CA on Apple devices: an XML property list with
// one "com.apple.security.root" payload carrying the certificate, signed as DER CMS signed data.
#include <string>

#include "common/result.hpp"
#include "proxy/ca_openssl.hpp"

namespace tessavo::proxy {

inline constexpr const char* kProfileDisplayName = "Tessavo Root CA";
inline constexpr const char* kProfileOrganization = "Tessavo";

// The unsigned XML profile for this CA certificate. Its identifiers derive from the certificate, so
// the same CA always gives the same profile.
Result<std::string> make_config_profile_xml(X509* ca_cert);

// The XML profile wrapped in CMS signed data (content attached), signed by the CA itself. An Ed25519
// CA is an error: OpenSSL 3.0 cannot make CMS signatures with it.
Result<std::string> make_signed_config_profile(X509* ca_cert, EVP_PKEY* ca_key);

}  // namespace tessavo::proxy
