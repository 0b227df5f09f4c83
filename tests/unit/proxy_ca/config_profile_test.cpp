// The signed configuration profile, checked with the openssl command-line tool and libplist.
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <fstream>

#include "common/process.hpp"
#include "proxy/ca.hpp"
#include "proxy/ca_root.hpp"
#include "proxy/config_profile.hpp"
#include "test_ca.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessavo::proxy {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<CertAuthority> load(const InstallationSettings& settings) {
  auto ca = CertAuthority::load(settings);
  if (!ca) throw std::runtime_error(ca.error());
  return ca.value();
}

InstallationSettings installation_ca() {
  auto root = make_root_ca();
  if (!root) throw std::runtime_error(root.error());
  InstallationSettings settings;
  settings.ca_cert_pem = root.value().cert_pem;
  settings.ca_key_pem = root.value().key_pem;
  return settings;
}

std::string string_member(plist_t dict, const char* key) {
  plist_t node = plist_dict_get_item(dict, key);
  if (!node || plist_get_node_type(node) != PLIST_STRING) return "<missing>";
  char* value = nullptr;
  plist_get_string_val(node, &value);
  std::string text(value);
  free(value);
  return text;
}

// Runs `openssl cms -verify` on the profile with trust_pem as the only trust anchor; answers the
// exit code and the verified content.
std::pair<int, std::string> cms_verify(const tessavo::testing::TempDir& temp, const std::string& profile,
                                       const std::string& trust_pem) {
  auto in = temp.write("profile.der", profile);
  auto trust = temp.write("trust.pem", trust_pem);
  auto out = temp.path() / "content.xml";
  std::filesystem::remove(out);
  auto run = run_captured("openssl",
                          {"cms", "-verify", "-inform", "DER", "-in", in.string(), "-CAfile", trust.string(),
                           "-out", out.string()},
                          {.timeout = 30s, .extra_env = {}});
  if (!run) throw std::runtime_error("cannot start openssl");
  std::ifstream content(out, std::ios::binary);
  return {run->exit_code, std::string(std::istreambuf_iterator<char>(content), {})};
}

class SignedProfile : public ::testing::TestWithParam<std::string> {};

TEST_P(SignedProfile, VerifiesAgainstTheCaAndCarriesItsCertificate) {
  const InstallationSettings settings =
      GetParam() == "installation" ? installation_ca() : testing::settings_with_ca(GetParam());
  auto ca = load(settings);
  tessavo::testing::TempDir temp;
  auto [exit_code, xml] = cms_verify(temp, ca->signed_profile(), ca->cert_pem());
  ASSERT_EQ(exit_code, 0);

  plist_t root = nullptr;
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
  ASSERT_NE(root, nullptr) << xml;
  EXPECT_EQ(string_member(root, "PayloadType"), "Configuration");
  EXPECT_EQ(string_member(root, "PayloadDisplayName"), "Tessavo Root CA");
  plist_t content = plist_dict_get_item(root, "PayloadContent");
  ASSERT_TRUE(content && plist_get_node_type(content) == PLIST_ARRAY);
  ASSERT_EQ(plist_array_get_size(content), 1u);
  plist_t payload = plist_array_get_item(content, 0);
  EXPECT_EQ(string_member(payload, "PayloadType"), "com.apple.security.root");
  plist_t data = plist_dict_get_item(payload, "PayloadContent");
  ASSERT_TRUE(data && plist_get_node_type(data) == PLIST_DATA);
  char* bytes = nullptr;
  uint64_t length = 0;
  plist_get_data_val(data, &bytes, &length);
  EXPECT_EQ(std::string(bytes, length), ca->cert_der());
  free(bytes);
  plist_free(root);
}

INSTANTIATE_TEST_SUITE_P(CaKinds, SignedProfile, ::testing::Values("installation", "RSA:2048", "EC:P-384"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST(SignedProfileTrust, DoesNotVerifyAgainstAnotherCa) {
  auto ca = load(installation_ca());
  auto other = load(installation_ca());
  tessavo::testing::TempDir temp;
  EXPECT_NE(cms_verify(temp, ca->signed_profile(), other->cert_pem()).first, 0);
}

TEST(SignedProfileTrust, TheSameCaGivesTheSameProfileContent) {
  const InstallationSettings settings = installation_ca();
  auto first = load(settings);
  auto again = make_config_profile_xml(first->cert());
  auto other = make_config_profile_xml(load(installation_ca())->cert());
  ASSERT_TRUE(again.ok() && other.ok());
  tessavo::testing::TempDir temp;
  auto [exit_code, xml] = cms_verify(temp, first->signed_profile(), first->cert_pem());
  ASSERT_EQ(exit_code, 0);
  EXPECT_EQ(xml, again.value());
  EXPECT_NE(xml, other.value());
}

TEST(SignedProfileTrust, Ed25519CaWithoutAGivenProfileIsRefusedWithAHint) {
  auto ca = CertAuthority::load(testing::settings_with_ca("ED25519"));
  ASSERT_FALSE(ca.ok());
  EXPECT_EQ(ca.error().rfind("failed to sign configuration profile: an Ed25519 CA key", 0), 0u) << ca.error();
  EXPECT_NE(ca.error().find("profile_file"), std::string::npos) << ca.error();
}

}  // namespace
}  // namespace tessavo::proxy
