#include "src/host/windows/wide_text.hpp"

#include <fmt/format.h>

#include "common/utf8.hpp"

namespace tessavo::host::win {

std::wstring to_wide(std::string_view utf8) {
  std::string text = utf8_lossy(utf8);
  std::wstring out;
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < text.size()) {
    unsigned char b = byte(i);
    char32_t c;
    std::size_t len;
    if (b < 0x80) {
      c = b, len = 1;
    } else if (b < 0xE0) {
      c = b & 0x1F, len = 2;
    } else if (b < 0xF0) {
      c = b & 0x0F, len = 3;
    } else {
      c = b & 0x07, len = 4;
    }
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (byte(i + k) & 0x3F);
    i += len;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (c >> 10));
      out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);
    }
  }
  return out;
}

namespace {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool high_surrogate(wchar_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool low_surrogate(wchar_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

std::string from_wide(std::wstring_view utf16) {
  std::string out;
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    wchar_t u = utf16[i];
    if (high_surrogate(u) && i + 1 < utf16.size() && low_surrogate(utf16[i + 1])) {
      char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      append_utf8(out, c);
      ++i;
    } else if (high_surrogate(u) || low_surrogate(u)) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, static_cast<char32_t>(u));
    }
  }
  return out;
}

bool is_valid_utf16(std::wstring_view utf16) {
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    if (high_surrogate(utf16[i]) && i + 1 < utf16.size() && low_surrogate(utf16[i + 1])) {
      ++i;
    } else if (high_surrogate(utf16[i]) || low_surrogate(utf16[i])) {
      return false;
    }
  }
  return true;
}

std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || !buffer) return {};
  std::wstring message(buffer, length);
  ::LocalFree(buffer);
  while (!message.empty() && iswspace(message.back())) message.pop_back();
  return from_wide(message);
}

std::string os_error_text(DWORD code) {
  return fmt::format("{} (os error {})", system_message(code), static_cast<unsigned long>(code));
}

std::string last_os_error_text() {
  return os_error_text(::GetLastError());
}

std::string hresult_text(HRESULT code) {
  std::string hex = fmt::format("0x{:08X}", static_cast<std::uint32_t>(code));
  std::string message = system_message(static_cast<DWORD>(code));
  if (message.empty()) return hex;
  return message + " (" + hex + ")";
}

}  // namespace tessavo::host::win
