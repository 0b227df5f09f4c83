// Where get_adb_devices and verify_sidecar_integrity look for adb on Windows, in a folder of the
// test's own that stands for the executable's, with some of the names present.
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "src/host/adb_sidecar.hpp"
#include "src/host/windows/wide_text.hpp"
#include "tests/unit/host_windows/check.hpp"

namespace tessavo::host::win {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the temporary folder, removed with everything in it when the object goes.
class ProgramFolder {
 public:
  explicit ProgramFolder(const std::wstring& name)
      : path_(fs::temp_directory_path() / (name + L"-" + std::to_wstring(::GetCurrentProcessId()))) {
    fs::remove_all(path_);
    fs::create_directories(path_ / L"binaries" / L"sidecar");
  }
  ~ProgramFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path sidecar(const std::wstring& name) const { return path_ / L"binaries" / L"sidecar" / name; }
  // An empty file: presence is all that counts.
  static void touch(const fs::path& file) { std::ofstream(file).put('\0'); }
  std::string text() const { return from_wide(path_.native()); }

 private:
  fs::path path_;
};

TEST_CASE("adb places: the sidecar folder's four names in order, then adb from PATH") {
  ProgramFolder folder(L"tessavo-adb-places");
  const std::string sidecar = folder.text() + "\\binaries\\sidecar\\";
  const auto places = sidecar_adb_places(folder.path());
  CHECK_EQ(places.size(), std::size_t{4});
  if (places.size() == 4) {
    CHECK_EQ(from_wide(places[0].native()), sidecar + "adb-x86_64-pc-windows-msvc.exe");
    CHECK_EQ(from_wide(places[1].native()), sidecar + "adb-i686-pc-windows-msvc.exe");
    CHECK_EQ(from_wide(places[2].native()), sidecar + "adb-aarch64-pc-windows-msvc.exe");
    CHECK_EQ(from_wide(places[3].native()), sidecar + "adb.exe");
  }

  // adb.exe beside the executable is the sidecar check's place, not the listing's.
  ProgramFolder::touch(folder.path() / L"adb.exe");
  CHECK_EQ(adb_listing_program(folder.path()), "adb");
  // Each better name that appears is taken over the ones before it; a folder of that name counts too.
  ProgramFolder::touch(folder.sidecar(L"adb.exe"));
  CHECK_EQ(adb_listing_program(folder.path()), sidecar + "adb.exe");
  fs::create_directory(folder.sidecar(L"adb-aarch64-pc-windows-msvc.exe"));
  CHECK_EQ(adb_listing_program(folder.path()), sidecar + "adb-aarch64-pc-windows-msvc.exe");
  ProgramFolder::touch(folder.sidecar(L"adb-i686-pc-windows-msvc.exe"));
  CHECK_EQ(adb_listing_program(folder.path()), sidecar + "adb-i686-pc-windows-msvc.exe");
  ProgramFolder::touch(folder.sidecar(L"adb-x86_64-pc-windows-msvc.exe"));
  CHECK_EQ(adb_listing_program(folder.path()), sidecar + "adb-x86_64-pc-windows-msvc.exe");
  // Names that only look alike do not count.
  fs::remove(folder.sidecar(L"adb-x86_64-pc-windows-msvc.exe"));
  fs::remove(folder.sidecar(L"adb-i686-pc-windows-msvc.exe"));
  fs::remove(folder.sidecar(L"adb-aarch64-pc-windows-msvc.exe"));
  fs::remove(folder.sidecar(L"adb.exe"));
  ProgramFolder::touch(folder.sidecar(L"adb"));
  ProgramFolder::touch(folder.sidecar(L"adb-x86_64-unknown-linux-gnu"));
  CHECK_EQ(adb_listing_program(folder.path()), "adb");
}

TEST_CASE("sidecar check: adb.exe in the executable's folder alone, the place tested in the error") {
  ProgramFolder folder(L"tessavo-sidecar-\u00e4db");
  for (const wchar_t* name : {L"adb-x86_64-pc-windows-msvc.exe", L"adb-i686-pc-windows-msvc.exe",
                              L"adb-aarch64-pc-windows-msvc.exe", L"adb.exe"}) {
    ProgramFolder::touch(folder.sidecar(name));
  }
  ProgramFolder::touch(folder.path() / L"adb");
  auto missing = verify_sidecar_adb(folder.path());
  CHECK(!missing.ok());
  if (!missing.ok()) {
    CHECK_EQ(missing.error(), "ADB sidecar binary not found at: " + folder.text() + "\\adb.exe");
    // The folder's name reaches the text as UTF-8, not in the system's code page.
    CHECK(missing.error().find("\\tessavo-sidecar-\xC3\xA4"
                               "db-") != std::string::npos);
  }

  ProgramFolder::touch(folder.path() / L"adb.exe");
  CHECK(verify_sidecar_adb(folder.path()).ok());
}

}  // namespace
}  // namespace tessavo::host::win
