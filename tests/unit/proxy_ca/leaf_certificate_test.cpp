// The fields of a leaf certificate, checked by parsing it back with OpenSSL.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <vector>

#include "proxy/ca.hpp"
#include "test_ca.hpp"

namespace tessavo::proxy {
namespace {

using testing::settings_with_ca;
using testing::verify_against;

std::shared_ptr<CertAuthority> load_ca(const std::string& kind,
                                       const std::string& crl_url = "http://crl.test/crl.der") {
  InstallationSettings settings = settings_with_ca(kind);
  settings.crl_url = crl_url;
  // An Ed25519 CA cannot sign the profile here; such an installation names a signed one.
  if (kind == "ED25519") settings.signed_profile = "signed elsewhere";
  auto ca = CertAuthority::load(settings);
  if (!ca) throw std::runtime_error(ca.error());
  return ca.value();
}

std::string asn1_time_text(const ASN1_TIME* time) {
  struct tm parts {};
  ASN1_TIME_to_tm(time, &parts);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

std::string common_name(X509* cert) {
  X509_NAME* name = X509_get_subject_name(cert);
  if (X509_NAME_entry_count(name) != 1)
    return "<" + std::to_string(X509_NAME_entry_count(name)) + " entries>";
  X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, 0);
  if (OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)) != NID_commonName) return "<not a common name>";
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                     static_cast<std::size_t>(ASN1_STRING_length(value)));
}

std::vector<unsigned char> asn1_bytes(const ASN1_STRING* value) {
  const unsigned char* data = ASN1_STRING_get0_data(value);
  return std::vector<unsigned char>(data, data + ASN1_STRING_length(value));
}

struct HostCase {
  std::string host;
  int san_type;                      // GEN_DNS or GEN_IPADD
  std::vector<unsigned char> value;  // expected SAN bytes
};

std::vector<unsigned char> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

class LeafFields : public ::testing::TestWithParam<HostCase> {};

TEST_P(LeafFields, CarryTheHostAndExactlyTwoExtensions) {
  const HostCase& param = GetParam();
  auto ca = load_ca("EC:P-256", "http://crl.test/crl.der");
  auto made = ca->generate_leaf(param.host);
  ASSERT_TRUE(made.ok()) << made.error();
  const LeafCertificate& leaf = *made.value();
  X509* cert = leaf.cert.get();

  EXPECT_EQ(verify_against(cert, ca->cert()), "");
  EXPECT_EQ(X509_get_version(cert), X509_VERSION_3);
  EXPECT_EQ(common_name(cert), param.host);
  EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(cert), X509_get_subject_name(ca->cert())), 0);
  EXPECT_EQ(asn1_time_text(X509_get0_notBefore(cert)), "1975-01-01 00:00:00");
  EXPECT_EQ(asn1_time_text(X509_get0_notAfter(cert)), "4096-01-01 00:00:00");

  ASSERT_EQ(X509_get_ext_count(cert), 2);
  EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(X509_get_ext(cert, 0))), NID_subject_alt_name);
  EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(X509_get_ext(cert, 1))), NID_crl_distribution_points);

  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(sk_GENERAL_NAME_num(names), 1);
  int type = 0;
  auto* value = static_cast<ASN1_STRING*>(GENERAL_NAME_get0_value(sk_GENERAL_NAME_value(names, 0), &type));
  EXPECT_EQ(type, param.san_type);
  EXPECT_EQ(asn1_bytes(value), param.value);
  GENERAL_NAMES_free(names);

  auto* points =
      static_cast<CRL_DIST_POINTS*>(X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr));
  ASSERT_NE(points, nullptr);
  ASSERT_EQ(sk_DIST_POINT_num(points), 1);
  DIST_POINT* point = sk_DIST_POINT_value(points, 0);
  ASSERT_NE(point->distpoint, nullptr);
  ASSERT_EQ(point->distpoint->type, 0);
  ASSERT_EQ(sk_GENERAL_NAME_num(point->distpoint->name.fullname), 1);
  auto* uri = static_cast<ASN1_STRING*>(
      GENERAL_NAME_get0_value(sk_GENERAL_NAME_value(point->distpoint->name.fullname, 0), &type));
  EXPECT_EQ(type, GEN_URI);
  EXPECT_EQ(asn1_bytes(uri), bytes_of("http://crl.test/crl.der"));
  CRL_DIST_POINTS_free(points);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, LeafFields,
    ::testing::Values(HostCase{"api.example.com", GEN_DNS, bytes_of("api.example.com")},
                      HostCase{"API.Example.COM", GEN_DNS, bytes_of("API.Example.COM")},
                      HostCase{"10.1.2.3", GEN_IPADD, {10, 1, 2, 3}},
                      HostCase{"::1", GEN_IPADD, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
                      // Not a strict IPv4 literal, so a DNS name.
                      HostCase{"01.2.3.4", GEN_DNS, bytes_of("01.2.3.4")},
                      // Longer than the 64 characters X.509 suggests for a common name.
                      HostCase{std::string(90, 'a') + ".example.com", GEN_DNS,
                               bytes_of(std::string(90, 'a') + ".example.com")}));

TEST(LeafKey, IsAFreshP256KeyWhoseDigestGivesTheSerial) {
  auto ca = load_ca("EC:P-256");
  auto first = ca->generate_leaf("example.com");
  auto second = ca->generate_leaf("example.com");
  ASSERT_TRUE(first.ok() && second.ok());
  for (const LeafPtr& leaf : {first.value(), second.value()}) {
    EVP_PKEY* key = X509_get0_pubkey(leaf->cert.get());
    ASSERT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_EC);
    char group[32] = {};
    size_t length = 0;
    EVP_PKEY_get_utf8_string_param(key, "group", group, sizeof group, &length);
    EXPECT_STREQ(group, "prime256v1");

    unsigned char point[65];
    size_t point_size = 0;
    ASSERT_EQ(EVP_PKEY_get_octet_string_param(key, "encoded-pub-key", point, sizeof point, &point_size), 1);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(point, point_size, digest);
    digest[0] &= 0x7f;
    BIGNUM* expected = BN_bin2bn(digest, 20, nullptr);
    BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(leaf->cert.get()), nullptr);
    EXPECT_EQ(BN_cmp(expected, serial), 0);
    BN_free(expected);
    BN_free(serial);

    // The PEM texts and the parsed handles are the same certificate and key.
    EXPECT_EQ(leaf->key_pem.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
    auto reparsed_cert = parse_certificate_pem(leaf->cert_pem);
    auto reparsed_key = parse_private_key_pem(leaf->key_pem);
    ASSERT_TRUE(reparsed_cert.ok() && reparsed_key.ok());
    EXPECT_EQ(X509_cmp(reparsed_cert.value().get(), leaf->cert.get()), 0);
    EXPECT_EQ(X509_check_private_key(leaf->cert.get(), reparsed_key.value().get()), 1);
  }
  EXPECT_NE(first.value()->cert_pem, second.value()->cert_pem);
  EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(first.value()->cert.get()),
                             X509_get0_serialNumber(second.value()->cert.get())),
            0);
}

struct KindCase {
  std::string kind;
  int signature_nid;
};

class LeafSignature : public ::testing::TestWithParam<KindCase> {};

TEST_P(LeafSignature, FollowsTheCaKeyKindAndVerifies) {
  auto ca = load_ca(GetParam().kind);
  auto made = ca->generate_leaf("example.org");
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(X509_get_signature_nid(made.value()->cert.get()), GetParam().signature_nid);
  EXPECT_EQ(verify_against(made.value()->cert.get(), ca->cert()), "");
}

INSTANTIATE_TEST_SUITE_P(CaKinds, LeafSignature,
                         ::testing::Values(KindCase{"EC:P-256", NID_ecdsa_with_SHA256},
                                           KindCase{"EC:P-384", NID_ecdsa_with_SHA384},
                                           KindCase{"RSA:2048", NID_sha256WithRSAEncryption},
                                           KindCase{"ED25519", NID_ED25519}),
                         [](const auto& info) {
                           std::string name = info.param.kind;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST(LeafErrors, NonAsciiHostNameIsRefused) {
  auto ca = load_ca("EC:P-256");
  auto made = ca->generate_leaf(
      "b\xC3\xBC"
      "cher.example");
  ASSERT_FALSE(made.ok());
  EXPECT_NE(made.error().find("not ASCII"), std::string::npos) << made.error();
}

}  // namespace
}  // namespace tessavo::proxy
