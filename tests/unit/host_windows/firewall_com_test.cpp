// Windows Firewall through COM as far as wine implements it: the error texts, the pairing of
// COM initialisation, and the answers on a thread whose apartment does not fit.
#include <windows.h>

#include <oleauto.h>

#include <atomic>
#include <thread>

#include "src/host/firewall.hpp"
#include "src/host/windows/com_error.hpp"
#include "src/host/windows/restricted_error_info.hpp"
#include "src/host/windows/wide_text.hpp"
#include "tests/unit/host_windows/check.hpp"

namespace tessavo::host::win {
namespace {

// Error information that names the HRESULT it describes, as WinRT-era components leave it.
class RestrictedInfo final : public IErrorInfo, public IRestrictedErrorInfo {
 public:
  RestrictedInfo(HRESULT code, std::wstring text) : code_(code), text_(std::move(text)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IErrorInfo)) {
      *out = static_cast<IErrorInfo*>(this);
    } else if (IsEqualIID(iid, kIidRestrictedErrorInfo)) {
      *out = static_cast<IRestrictedErrorInfo*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override {
    *guid = GUID{};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) override {
    *source = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) override {
    *description = ::SysAllocString(L"plain description");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* file) override {
    *file = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* context) override {
    *context = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR* description, HRESULT* error, BSTR* restricted,
                                            BSTR* sid) override {
    *description = ::SysAllocString(L"fallback");
    *error = code_;
    *restricted = ::SysAllocString(text_.c_str());
    *sid = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetReference(BSTR* reference) override {
    *reference = nullptr;
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
  HRESULT code_;
  std::wstring text_;
};

TEST_CASE("COM error text") {
  const HRESULT denied = E_ACCESSDENIED;
  CHECK_EQ(com_error_text(denied), "Error { code: HRESULT(0x80070005), message: \"" +
                                       system_message(static_cast<DWORD>(denied)) + "\" }");
  // The thread's error information wins when it describes the same HRESULT.
  auto* info = new RestrictedInfo(denied, L"Rule store is read-only \r\n");
  ::SetErrorInfo(0, static_cast<IErrorInfo*>(info));
  info->Release();
  CHECK_EQ(com_error_text(denied),
           "Error { code: HRESULT(0x80070005), message: \"Rule store is read-only\" }");
  info = new RestrictedInfo(E_FAIL, L"about something else");
  ::SetErrorInfo(0, static_cast<IErrorInfo*>(info));
  info->Release();
  CHECK_EQ(com_error_text(denied), "Error { code: HRESULT(0x80070005), message: \"" +
                                       system_message(static_cast<DWORD>(denied)) + "\" }");
  CHECK_EQ(com_error_text(static_cast<HRESULT>(0x8ABC1234)),
           "Error { code: HRESULT(0x8ABC1234), message: \"\" }");
}

// True when no COM apartment is left on this thread: a multithreaded one can then be entered.
bool apartment_released() {
  HRESULT hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (SUCCEEDED(hr)) ::CoUninitialize();
  return hr == S_OK;
}

bool known_failure(const std::string& text) {
  return text == "Failed to initialize COM" || text.rfind("Failed to ", 0) == 0;
}

TEST_CASE("firewall commands over COM leave no apartment behind") {
  auto firewall = make_platform_firewall();
  auto enabled = firewall->is_enabled();
  std::cout << "      is_enabled: " << (enabled ? (enabled.value() ? "true" : "false") : enabled.error())
            << "\n";
  CHECK(enabled.ok() || known_failure(enabled.error()));
  CHECK(apartment_released());

  auto app = firewall->check_app();
  CHECK(!app.error.has_value());
  CHECK(app.app_path.find("host_windows_tests.exe") != std::string::npos);
  CHECK(apartment_released());

  auto port = firewall->check_port(7777);
  CHECK_EQ(port.app_path, "Port 7777");
  CHECK(!port.error.has_value());
  CHECK(apartment_released());

  for (auto added : {firewall->add_rule_for_port(7777), firewall->add_rule_for_app()}) {
    std::cout << "      add: " << (added ? to_json(added.value()).dump() : added.error()) << "\n";
    CHECK(added.ok() ? added.value().is_allowed : known_failure(added.error()));
    CHECK(apartment_released());
  }
}

TEST_CASE("a multithreaded apartment: queries answer false, changes reject") {
  std::thread worker([] {
    CHECK(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    auto firewall = make_platform_firewall();
    auto enabled = firewall->is_enabled();
    CHECK(!enabled.ok() && enabled.error() == "Failed to initialize COM");
    auto port = firewall->check_port(8080);
    CHECK(!port.is_allowed && port.app_path == "Port 8080" && !port.error);
    auto added = firewall->add_rule_for_port(8080);
    CHECK(!added.ok() && added.error() == "Failed to initialize COM");
    auto app = firewall->add_rule_for_app();
    CHECK(!app.ok() && app.error() == "Failed to initialize COM");
    ::CoUninitialize();
  });
  worker.join();
}

}  // namespace
}  // namespace tessavo::host::win
