// The machine GUID from the registry: a test key under HKCU for the cases, and the real value
// that scripts/windows-tests writes into the fresh wine prefix.
#include <windows.h>

#include <cstdlib>

#include "src/host/windows/machine_guid.hpp"
#include "src/host/windows/wide_text.hpp"
#include "tests/unit/host_windows/check.hpp"

namespace tessavo::host::win {
namespace {

const wchar_t* kKey = L"Software\\TessavoTests\\MachineGuid";

void write_value(const wchar_t* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) ==
      ERROR_SUCCESS) {
    ::RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    ::RegCloseKey(key);
  }
}

void write_text(const wchar_t* name, DWORD type, const std::wstring& text) {
  write_value(name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

TEST_CASE("registry GUID: string values are trimmed, other types and bad text rejected") {
  write_text(L"Padded", REG_SZ, L"  5c4e1f2a-0000-4000-8000-0123456789ab \n");
  write_text(L"Expandable", REG_EXPAND_SZ, L"%SystemRoot%-guid");
  DWORD number = 42;
  write_value(L"Number", REG_DWORD, &number, sizeof number);
  std::wstring broken = {L'a', wchar_t(0xD800)};
  write_text(L"Broken", REG_SZ, broken);

  auto padded = read_registry_guid(HKEY_CURRENT_USER, kKey, L"Padded");
  CHECK(padded.ok() && padded.value() == "5c4e1f2a-0000-4000-8000-0123456789ab");
  auto expandable = read_registry_guid(HKEY_CURRENT_USER, kKey, L"Expandable");
  CHECK(expandable.ok() && expandable.value() == "%SystemRoot%-guid");

  struct Row {
    const wchar_t* key;
    const wchar_t* value;
    DWORD error;
  };
  for (const Row& row :
       std::vector<Row>{{kKey, L"Number", ERROR_INVALID_DATA},
                        {kKey, L"Broken", ERROR_NO_UNICODE_TRANSLATION},
                        {kKey, L"Missing", ERROR_FILE_NOT_FOUND},
                        {L"Software\\TessavoTests\\NoSuchKey", L"MachineGuid", ERROR_FILE_NOT_FOUND}}) {
    auto read = read_registry_guid(HKEY_CURRENT_USER, row.key, row.value);
    CHECK(!read.ok());
    if (!read.ok()) CHECK_EQ(read.error(), hresult_text(HRESULT_FROM_WIN32(row.error)));
  }
  auto missing = read_registry_guid(HKEY_CURRENT_USER, kKey, L"Missing");
  CHECK(!missing.ok() && missing.error().find("(0x80070002)") != std::string::npos);
  ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\TessavoTests");
}

TEST_CASE("machine GUID of this installation") {
  auto id = machine_guid();
  CHECK(id.ok());
  const char* expected = std::getenv("TESSAVO_EXPECTED_MACHINE_GUID");
  if (id.ok() && expected) CHECK_EQ(id.value(), std::string(expected));
  if (id.ok()) std::cout << "      MachineGuid: " << id.value() << "\n";
}

}  // namespace
}  // namespace tessavo::host::win
