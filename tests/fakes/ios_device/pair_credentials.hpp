#pragma once
// The certificates and keys of a pairing between this host and a device, as a real pairing leaves them: a
// root CA made by the host, the host's certificate and the device's certificate, both issued by that root.
// RSA 2048 throughout (libimobiledevice reads the keys with an RSA-only call). Key generation is slow under
// AddressSanitizer, so one set is made per process, on first use, and shared by every fake device.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace tessavo::fakes {

struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct CertifiedKey {
  PkeyPtr key;
  X509Ptr certificate;
  std::string certificate_pem;
  std::string key_pem;         // "-----BEGIN RSA PRIVATE KEY-----", as pair records hold it
  std::string public_key_pem;  // "-----BEGIN RSA PUBLIC KEY-----", as a device shows DevicePublicKey
};

struct PairCredentials {
  CertifiedKey root;
  CertifiedKey host;
  CertifiedKey device;
  std::string host_id;      // UUID text
  std::string system_buid;  // UUID text, also the multiplexer's BUID
};

const PairCredentials& pair_credentials();

// Upper-case hex, as devices write their session ids.
std::string random_uuid();

// A second device identity under the same root: valid-looking, but not the one in the pair record.
const CertifiedKey& impostor_device_credentials();

}  // namespace tessavo::fakes
