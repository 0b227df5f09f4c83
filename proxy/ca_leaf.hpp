#pragma once
// Making and signing one leaf certificate for an intercepted host.
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "proxy/ca_openssl.hpp"

namespace tessavo::proxy {

// One leaf: the PEM texts and the same certificate and key already parsed, so a TLS context can take
// them without parsing PEM per connection. Immutable once made.
struct LeafCertificate {
  std::string cert_pem;  // "-----BEGIN CERTIFICATE-----"
  std::string key_pem;   // unencrypted PKCS#8, "-----BEGIN PRIVATE KEY-----"
  X509Ptr cert;
  PKeyPtr key;
};
using LeafPtr = std::shared_ptr<const LeafCertificate>;

// The digest a CA key signs with: SHA-256 for RSA and P-256, SHA-384 for P-384, none (null) for
// Ed25519. Any other kind of key is an error.
Result<const EVP_MD*> signing_digest_for(EVP_PKEY* key);

// A leaf for host under the issuer: X.509 v3, subject CN=host, a fresh P-256 key, serial from the
// key's SHA-256, valid 1975-01-01 to 4096-01-01, and exactly two extensions in this order:
// subjectAltName (iPAddress when host is an IPv4/IPv6 literal, else dNSName, which must be ASCII)
// and cRLDistributionPoints (the one URI crl_url).
Result<LeafPtr> generate_leaf_certificate(std::string_view host, X509* issuer, EVP_PKEY* issuer_key,
                                          const EVP_MD* digest, std::string_view crl_url);

}  // namespace tessavo::proxy
