// The CA folder: first start, reuse, settings that point elsewhere, and broken files.
#include <gtest/gtest.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "common/json.hpp"
#include "proxy/ca.hpp"
#include "test_ca.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessavo::proxy {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string subject_text(X509* cert) {
  char buffer[256];
  X509_NAME_oneline(X509_get_subject_name(cert), buffer, sizeof buffer);
  return buffer;
}

TEST(InstallationSettings, FirstStartMakesAPrivateCaAndTheDefaults) {
  tessavo::testing::TempDir temp;
  const fs::path folder = temp.path() / "data" / "proxy-ca";
  auto settings = load_installation_settings(folder);
  ASSERT_TRUE(settings.ok()) << settings.error();

  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "root-ca.key"), 0600u);
  EXPECT_EQ(read_file(folder / "root-ca.key"), settings.value().ca_key_pem);
  EXPECT_EQ(read_file(folder / "root-ca.pem"), settings.value().ca_cert_pem);
  EXPECT_EQ(settings.value().crl_url, kDefaultCrlUrl);
  EXPECT_EQ(settings.value().setup_host, kDefaultSetupHost);
  EXPECT_EQ(settings.value().check_host, kDefaultCheckHost);
  EXPECT_FALSE(settings.value().signed_profile.has_value());
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << "left behind: " << entry.path();
  }

  auto written = parse_json(read_file(folder / "settings.json"));
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written.value()["ca_cert_file"], "root-ca.pem");
  EXPECT_EQ(written.value()["ca_key_file"], "root-ca.key");
  EXPECT_EQ(written.value()["crl_url"], std::string(kDefaultCrlUrl));

  auto ca = CertAuthority::load(settings.value());
  ASSERT_TRUE(ca.ok()) << ca.error();
  EXPECT_EQ(subject_text(ca.value()->cert()), "/CN=Tessavo Root CA/O=Tessavo");
  EXPECT_EQ(X509_check_ca(ca.value()->cert()), 1);
  EXPECT_EQ(EVP_PKEY_get_base_id(ca.value()->key()), EVP_PKEY_EC);
  auto leaf = ca.value()->generate_leaf("example.com");
  ASSERT_TRUE(leaf.ok()) << leaf.error();
  EXPECT_EQ(testing::verify_against(leaf.value()->cert.get(), ca.value()->cert()), "");
}

TEST(InstallationSettings, SecondStartReusesTheCa) {
  tessavo::testing::TempDir temp;
  auto first = load_installation_settings(temp.path());
  auto second = load_installation_settings(temp.path());
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first.value().ca_key_pem, second.value().ca_key_pem);
  EXPECT_EQ(first.value().ca_cert_pem, second.value().ca_cert_pem);
}

TEST(InstallationSettings, SettingsPointAtExistingFilesAndName) {
  tessavo::testing::TempDir temp;
  const InstallationSettings pair = testing::settings_with_ca("RSA:2048");
  const fs::path elsewhere = temp.write("elsewhere/company-ca.key", pair.ca_key_pem);
  temp.write("ca/mine.pem", pair.ca_cert_pem);
  temp.write("ca/profile.der", "signed bytes");
  temp.write("ca/settings.json", R"({"ca_cert_file": "mine.pem", "ca_key_file": ")" + elsewhere.string() +
                                     R"(", "crl_url": "http://crl.test/crl.der", "setup_host": "setup.test",
                                      "check_host": null, "profile_file": "profile.der", "unknown": [1]})");
  auto settings = load_installation_settings(temp.path() / "ca");
  ASSERT_TRUE(settings.ok()) << settings.error();
  EXPECT_EQ(settings.value().ca_cert_pem, pair.ca_cert_pem);
  EXPECT_EQ(settings.value().ca_key_pem, pair.ca_key_pem);
  EXPECT_EQ(settings.value().crl_url, "http://crl.test/crl.der");
  EXPECT_EQ(settings.value().setup_host, "setup.test");
  EXPECT_EQ(settings.value().check_host, kDefaultCheckHost);
  EXPECT_EQ(settings.value().signed_profile, std::optional<std::string>("signed bytes"));
  EXPECT_FALSE(fs::exists(temp.path() / "ca" / "root-ca.key"))
      << "no CA may be made when the settings name one";
}

TEST(InstallationSettings, FirstStartFailuresLeaveNoHalfPair) {
  tessavo::testing::TempDir temp;
  temp.write("plain-file", "x");
  auto under_a_file = load_installation_settings(temp.path() / "plain-file" / "proxy-ca");
  ASSERT_FALSE(under_a_file.ok());
  EXPECT_NE(under_a_file.error().find("cannot create CA folder"), std::string::npos) << under_a_file.error();

  // The certificate cannot be written (its temporary name is taken by a folder): the key made just
  // before is removed again, so the next start can make a whole pair.
  fs::create_directories(temp.path() / ("root-ca.pem.tmp-" + std::to_string(::getpid())));
  auto blocked = load_installation_settings(temp.path());
  ASSERT_FALSE(blocked.ok());
  EXPECT_NE(blocked.error().find("cannot write CA cert"), std::string::npos) << blocked.error();
  EXPECT_FALSE(fs::exists(temp.path() / "root-ca.key"));
  fs::remove(temp.path() / ("root-ca.pem.tmp-" + std::to_string(::getpid())));
  EXPECT_TRUE(load_installation_settings(temp.path()).ok());
}

struct BrokenFolder {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;  // written into the folder
  std::string error_part;
};

class InstallationSettingsErrors : public ::testing::TestWithParam<BrokenFolder> {};

TEST_P(InstallationSettingsErrors, NameTheFileAndTheCause) {
  tessavo::testing::TempDir temp;
  for (const auto& [name, content] : GetParam().files) temp.write(name, content);
  auto settings = load_installation_settings(temp.path());
  ASSERT_FALSE(settings.ok());
  EXPECT_NE(settings.error().find(GetParam().error_part), std::string::npos) << settings.error();
  // Files already there are never replaced, so a lone key keeps its value.
  for (const auto& [name, content] : GetParam().files)
    EXPECT_EQ(read_file(temp.path() / name), content) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Folders, InstallationSettingsErrors,
    ::testing::Values(
        BrokenFolder{"OnlyTheKeyLeft", {{"root-ca.key", "key"}}, "cannot read CA cert"},
        BrokenFolder{"OnlyTheCertLeft", {{"root-ca.pem", "cert"}}, "cannot read CA key"},
        BrokenFolder{"NamedFileMissing",
                     {{"settings.json", R"({"ca_cert_file": "gone.pem"})"}},
                     "gone.pem: No such file"},
        BrokenFolder{
            "MissingProfile",
            {{"root-ca.pem", "c"}, {"root-ca.key", "k"}, {"settings.json", R"({"profile_file": "p.der"})"}},
            "cannot read configuration profile"},
        BrokenFolder{"NotAMap", {{"settings.json", "[1]"}}, "invalid type: sequence, expected a map"},
        BrokenFolder{"WrongMemberType",
                     {{"settings.json", R"({"crl_url": 5})"}},
                     "`crl_url`: invalid type: integer `5`, expected a string"},
        BrokenFolder{"Syntax", {{"settings.json", "{\"crl_url\": "}}, "invalid proxy settings"},
        BrokenFolder{"TooDeep",
                     {{"settings.json", R"({"a": [[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]})"}},
                     "invalid proxy settings"}),
    [](const auto& info) { return info.param.name; });

TEST(InstallationSettings, BrokenPemFilesMakeLoadingFailWithTheirStage) {
  tessavo::testing::TempDir temp;
  ASSERT_TRUE(load_cert_authority(temp.path()).ok());
  const std::string cert = read_file(temp.path() / "root-ca.pem");
  const std::string key = read_file(temp.path() / "root-ca.key");
  const std::pair<std::string, std::string> spoilt[] = {
      {"root-ca.pem", cert.substr(0, cert.size() / 2)},
      {"root-ca.key", "-----BEGIN PRIVATE KEY-----\nnot base64\n-----END PRIVATE KEY-----\n"},
  };
  const char* stages[] = {"failed to parse CA cert: ", "failed to parse CA key: "};
  for (std::size_t i = 0; i < std::size(spoilt); ++i) {
    temp.write("root-ca.pem", cert);
    temp.write("root-ca.key", key);
    temp.write(spoilt[i].first, spoilt[i].second);
    auto ca = load_cert_authority(temp.path());
    ASSERT_FALSE(ca.ok()) << spoilt[i].first;
    EXPECT_EQ(ca.error().rfind(stages[i], 0), 0u) << ca.error();
    EXPECT_EQ(read_file(temp.path() / spoilt[i].first), spoilt[i].second)
        << "a broken file must not be replaced";
  }
}

class EnvironmentGuard {
 public:
  explicit EnvironmentGuard(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) saved_ = value;
  }
  ~EnvironmentGuard() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(DefaultCaFolder, FollowsXdgDataHomeThenHome) {
  EnvironmentGuard xdg("XDG_DATA_HOME"), home("HOME");
  ::setenv("XDG_DATA_HOME", "/data/xdg", 1);
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(default_ca_folder().value(), fs::path("/data/xdg/TessavoForApps/proxy-ca"));
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(default_ca_folder().value(), fs::path("/home/someone/.local/share/TessavoForApps/proxy-ca"));
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(default_ca_folder().value(), fs::path("/home/someone/.local/share/TessavoForApps/proxy-ca"));
  ::unsetenv("HOME");
  EXPECT_FALSE(default_ca_folder().ok());
}

}  // namespace
}  // namespace tessavo::proxy
