#include "src/host/windows/machine_guid.hpp"

#include <fmt/format.h>

#include <vector>

#include "common/utf8.hpp"
#include "src/host/windows/wide_text.hpp"

namespace tessavo::host::win {
namespace {

Error registry_error(LSTATUS status) {
  return make_error(hresult_text(HRESULT_FROM_WIN32(status)));
}

class Key {
 public:
  ~Key() {
    if (handle_) ::RegCloseKey(handle_);
  }
  HKEY* out() { return &handle_; }
  HKEY get() const { return handle_; }

 private:
  HKEY handle_ = nullptr;
};

}  // namespace

Result<std::string> read_registry_guid(HKEY root, const wchar_t* subkey, const wchar_t* value) {
  Key key;
  if (LSTATUS s = ::RegOpenKeyExW(root, subkey, 0, KEY_READ, key.out()); s != ERROR_SUCCESS)
    return registry_error(s);
  DWORD type = 0, size = 0;
  if (LSTATUS s = ::RegQueryValueExW(key.get(), value, nullptr, &type, nullptr, &size); s != ERROR_SUCCESS) {
    return registry_error(s);
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return registry_error(ERROR_INVALID_DATA);
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
  DWORD read = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  if (LSTATUS s =
          ::RegQueryValueExW(key.get(), value, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &read);
      s != ERROR_SUCCESS) {
    return registry_error(s);
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return registry_error(ERROR_INVALID_DATA);
  std::wstring text(data.data(), read / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  if (!is_valid_utf16(text)) return registry_error(ERROR_NO_UNICODE_TRANSLATION);
  return trim_unicode_whitespace(from_wide(text));
}

Result<std::string> machine_guid() {
  // The answer does not matter (a 64-bit build reads the 64-bit view either way), but a failing
  // call is reported as the reason the id cannot be given.
  BOOL wow64 = FALSE;
  if (!::IsWow64Process(::GetCurrentProcess(), &wow64)) {
    return make_error(
        fmt::format("Failed to determine whether the specified process is running under WOW64 or an Intel64 "
                    "of x64 processor: {}",
                    static_cast<unsigned long>(::GetLastError())));
  }
  return read_registry_guid(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid");
}

}  // namespace tessavo::host::win
