#include "tests/fakes/ios_device/pair_credentials.hpp"

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/encoder.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <array>
#include <stdexcept>

namespace tessavo::fakes {
namespace {

constexpr long kValiditySeconds = 10L * 365 * 24 * 60 * 60;

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string("fake device credentials: ") + what + " failed");
}

std::string drain(BIO* bio) {
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return out;
}

std::string certificate_pem(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio || PEM_write_bio_X509(bio, certificate) != 1) fail("PEM_write_bio_X509");
  return drain(bio);
}

std::string rsa_key_pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio || PEM_write_bio_PrivateKey_traditional(bio, key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    fail("PEM_write_bio_PrivateKey_traditional");
  }
  return drain(bio);
}

std::string rsa_public_key_pem(EVP_PKEY* key) {
  OSSL_ENCODER_CTX* encoder =
      OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_PUBLIC_KEY, "PEM", "type-specific", nullptr);
  BIO* bio = BIO_new(BIO_s_mem());
  bool written = encoder && bio && OSSL_ENCODER_to_bio(encoder, bio) == 1;
  OSSL_ENCODER_CTX_free(encoder);
  if (!written) fail("OSSL_ENCODER_to_bio");
  return drain(bio);
}

void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension || X509_add_ext(certificate, extension, -1) != 1) fail("X509_add_ext");
  X509_EXTENSION_free(extension);
}

// Issued by `issuer` (signed with `issuer_key`), or self-signed when issuer is null.
CertifiedKey make_certified_key(const char* common_name, bool authority, const CertifiedKey* issuer) {
  CertifiedKey made;
  made.key.reset(EVP_RSA_gen(2048));
  if (!made.key) fail("EVP_RSA_gen");
  made.certificate.reset(X509_new());
  X509* certificate = made.certificate.get();
  std::array<unsigned char, 8> serial{};
  if (!certificate || RAND_bytes(serial.data(), static_cast<int>(serial.size())) != 1) fail("X509_new");
  serial[0] &= 0x7F;
  BIGNUM* number = BN_bin2bn(serial.data(), static_cast<int>(serial.size()), nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
  BN_free(number);
  X509_set_version(certificate, 2);
  X509_gmtime_adj(X509_getm_notBefore(certificate), -24L * 60 * 60);
  X509_gmtime_adj(X509_getm_notAfter(certificate), kValiditySeconds);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name),
                             -1, -1, 0);
  X509* issuer_certificate = issuer ? issuer->certificate.get() : certificate;
  X509_set_issuer_name(certificate, X509_get_subject_name(issuer_certificate));
  X509_set_pubkey(certificate, made.key.get());
  add_extension(certificate, issuer_certificate, NID_basic_constraints,
                authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
  add_extension(certificate, issuer_certificate, NID_key_usage,
                authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,keyEncipherment");
  add_extension(certificate, issuer_certificate, NID_subject_key_identifier, "hash");
  EVP_PKEY* signer = issuer ? issuer->key.get() : made.key.get();
  if (X509_sign(certificate, signer, EVP_sha256()) == 0) fail("X509_sign");
  made.certificate_pem = certificate_pem(certificate);
  made.key_pem = rsa_key_pem(made.key.get());
  made.public_key_pem = rsa_public_key_pem(made.key.get());
  return made;
}

PairCredentials make_pair_credentials() {
  PairCredentials credentials;
  credentials.root = make_certified_key("Root Certification Authority", true, nullptr);
  credentials.host = make_certified_key("Host", false, &credentials.root);
  credentials.device = make_certified_key("Device", false, &credentials.root);
  credentials.host_id = random_uuid();
  credentials.system_buid = random_uuid();
  return credentials;
}

}  // namespace

std::string random_uuid() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) fail("RAND_bytes");
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  std::string hex;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) hex += '-';
    hex += fmt::format("{:02X}", bytes[i]);
  }
  return hex;
}

const PairCredentials& pair_credentials() {
  static const PairCredentials credentials = make_pair_credentials();
  return credentials;
}

const CertifiedKey& impostor_device_credentials() {
  static const CertifiedKey impostor = make_certified_key("Device", false, &pair_credentials().root);
  return impostor;
}

}  // namespace tessavo::fakes
