// Loading the CA pair: every unusable pair is an error text, never a crash.
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <functional>

#include "proxy/ca.hpp"
#include "test_ca.hpp"

namespace tessavo::proxy {
namespace {

std::string encrypted_key_pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  char passphrase[] = "secret";
  PEM_write_bio_PKCS8PrivateKey(bio, key, EVP_aes_256_cbc(), passphrase, 6, nullptr, nullptr);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return text;
}

struct LoadCase {
  std::string name;
  std::function<void(InstallationSettings&)> spoil;
  std::string error_prefix;
};

class CaLoadErrors : public ::testing::TestWithParam<LoadCase> {};

TEST_P(CaLoadErrors, AnswerTheStageAndTheCause) {
  InstallationSettings settings = testing::settings_with_ca("EC:P-256");
  GetParam().spoil(settings);
  auto ca = CertAuthority::load(settings);
  ASSERT_FALSE(ca.ok());
  EXPECT_EQ(ca.error().rfind(GetParam().error_prefix, 0), 0u) << ca.error();
  EXPECT_GT(ca.error().size(), GetParam().error_prefix.size()) << "no cause given";
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, CaLoadErrors,
    ::testing::Values(
        LoadCase{"EmptyKey", [](auto& s) { s.ca_key_pem.clear(); }, "failed to parse CA key: "},
        LoadCase{
            "GarbledKey",
            [](auto& s) { s.ca_key_pem = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"; },
            "failed to parse CA key: "},
        LoadCase{"EncryptedKey",
                 [](auto& s) { s.ca_key_pem = encrypted_key_pem(testing::make_key("EC:P-256").get()); },
                 "failed to parse CA key: "},
        LoadCase{"Ed448Key",
                 [](auto& s) {
                   auto key = testing::make_key("ED448");
                   s.ca_key_pem = private_key_to_pem(key.get());
                   s.ca_cert_pem = certificate_to_pem(testing::make_ca_cert(key.get()).get());
                 },
                 "failed to parse CA key: unsupported key kind"},
        LoadCase{"P521Key",
                 [](auto& s) {
                   auto key = testing::make_key("EC:P-521");
                   s.ca_key_pem = private_key_to_pem(key.get());
                   s.ca_cert_pem = certificate_to_pem(testing::make_ca_cert(key.get()).get());
                 },
                 "failed to parse CA key: unsupported EC curve"},
        LoadCase{"EmptyCert", [](auto& s) { s.ca_cert_pem.clear(); }, "failed to parse CA cert: "},
        LoadCase{"TruncatedCert", [](auto& s) { s.ca_cert_pem.resize(s.ca_cert_pem.size() / 2); },
                 "failed to parse CA cert: "},
        LoadCase{"KeyInTheCertSetting", [](auto& s) { s.ca_cert_pem = s.ca_key_pem; },
                 "failed to parse CA cert: "},
        LoadCase{"EmptyCrlUrl", [](auto& s) { s.crl_url.clear(); }, "invalid CRL URL: "},
        LoadCase{"CrlUrlWithSpace", [](auto& s) { s.crl_url = "http://crl.test/a b.der"; },
                 "invalid CRL URL: "},
        LoadCase{"NonAsciiCrlUrl", [](auto& s) { s.crl_url = "http://cr\xC3\xA9.test/crl.der"; },
                 "invalid CRL URL: "},
        LoadCase{"CertOfAnotherKey",
                 [](auto& s) { s.ca_cert_pem = testing::settings_with_ca("EC:P-256").ca_cert_pem; },
                 "failed to re-sign CA cert: "}),
    [](const auto& info) { return info.param.name; });

TEST(CaLoad, KeepsTheCertificateAndHostsOfTheSettings) {
  InstallationSettings settings = testing::settings_with_ca("RSA:2048");
  settings.crl_url = "http://example.test/crl.der";
  settings.setup_host = "setup.test";
  settings.check_host = "check.test";
  auto ca = CertAuthority::load(settings);
  ASSERT_TRUE(ca.ok()) << ca.error();
  auto given = parse_certificate_pem(settings.ca_cert_pem);
  ASSERT_TRUE(given.ok());
  EXPECT_EQ(ca.value()->cert_der(), certificate_to_der(given.value().get()));
  EXPECT_EQ(ca.value()->cert_pem(), settings.ca_cert_pem);
  EXPECT_EQ(ca.value()->crl_url(), "http://example.test/crl.der");
  EXPECT_EQ(ca.value()->setup_host(), "setup.test");
  EXPECT_EQ(ca.value()->check_host(), "check.test");
  EXPECT_FALSE(ca.value()->signed_profile().empty());
}

TEST(CaLoad, UsesAProfileGivenBySettingsAsIs) {
  InstallationSettings settings = testing::settings_with_ca("EC:P-256");
  settings.signed_profile = std::string("\x30\x03\x02\x01\x00", 5);
  auto ca = CertAuthority::load(settings);
  ASSERT_TRUE(ca.ok()) << ca.error();
  EXPECT_EQ(ca.value()->signed_profile(), *settings.signed_profile);
}

}  // namespace
}  // namespace tessavo::proxy
