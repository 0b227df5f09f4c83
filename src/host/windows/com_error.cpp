#include "src/host/windows/com_error.hpp"

#include <fmt/format.h>
#include <oleauto.h>

#include "src/host/windows/restricted_error_info.hpp"
#include "src/host/windows/wide_text.hpp"

namespace tessavo::host::win {
namespace {

std::string take_bstr(BSTR text) {
  std::string out = text ? from_wide(std::wstring_view(text, ::SysStringLen(text))) : std::string();
  ::SysFreeString(text);
  return out;
}

// The description that the failing call left for this thread, when it is for `code`.
std::string restricted_description(HRESULT code) {
  IErrorInfo* info = nullptr;
  if (::GetErrorInfo(0, &info) != S_OK || !info) return {};
  std::string message;
  IRestrictedErrorInfo* restricted = nullptr;
  if (SUCCEEDED(info->QueryInterface(kIidRestrictedErrorInfo, reinterpret_cast<void**>(&restricted))) &&
      restricted) {
    BSTR fallback = nullptr, detail = nullptr, sid = nullptr;
    HRESULT reported = S_OK;
    if (SUCCEEDED(restricted->GetErrorDetails(&fallback, &reported, &detail, &sid)) && reported == code) {
      std::string specific = take_bstr(detail);
      detail = nullptr;
      message = specific.empty() ? take_bstr(fallback) : specific;
      fallback = nullptr;
    }
    ::SysFreeString(fallback);
    ::SysFreeString(detail);
    ::SysFreeString(sid);
    restricted->Release();
  }
  info->Release();
  while (!message.empty() && (message.back() == ' ' || message.back() == '\r' || message.back() == '\n' ||
                              message.back() == '\t')) {
    message.pop_back();
  }
  return message;
}

std::string debug_quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string com_error_text(HRESULT code) {
  std::string message = restricted_description(code);
  if (message.empty()) message = system_message(static_cast<DWORD>(code));
  return fmt::format("Error {{ code: HRESULT(0x{:08X}), message: {} }}", static_cast<std::uint32_t>(code),
                     debug_quoted(message));
}

}  // namespace tessavo::host::win
