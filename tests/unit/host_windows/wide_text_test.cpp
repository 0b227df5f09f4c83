#include "src/host/windows/wide_text.hpp"
#include "tests/unit/host_windows/check.hpp"

namespace tessavo::host::win {
namespace {

TEST_CASE("UTF-16 text conversion") {
  for (const std::string& text : {std::string(""), std::string("C:\\x"), std::string("\xC3\xBC\xE2\x98\x83"),
                                  std::string("\xF0\x9F\x98\x80 pair")}) {
    CHECK_EQ(from_wide(to_wide(text)), text);
  }
  CHECK(to_wide("\xF0\x9F\x98\x80") == std::wstring({wchar_t(0xD83D), wchar_t(0xDE00)}));
  // Unpaired surrogates are replaced, and make the text invalid.
  std::wstring lone_high = {L'a', wchar_t(0xD800), L'b'};
  std::wstring lone_low = {wchar_t(0xDC00)};
  CHECK_EQ(from_wide(lone_high),
           "a\xEF\xBF\xBD"
           "b");
  CHECK_EQ(from_wide(lone_low), "\xEF\xBF\xBD");
  CHECK(!is_valid_utf16(lone_high) && !is_valid_utf16(lone_low));
  CHECK(is_valid_utf16(to_wide("\xF0\x9F\x98\x80")));
  CHECK(to_wide("a\xFF") == std::wstring({L'a', wchar_t(0xFFFD)}));
}

TEST_CASE("system error texts") {
  std::string message = system_message(ERROR_FILE_NOT_FOUND);
  CHECK(!message.empty());
  CHECK(message.empty() || !std::isspace(static_cast<unsigned char>(message.back())));
  CHECK_EQ(os_error_text(ERROR_FILE_NOT_FOUND), message + " (os error 2)");
  CHECK_EQ(hresult_text(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), message + " (0x80070002)");
  // A code without a message is shown alone.
  CHECK_EQ(hresult_text(static_cast<HRESULT>(0x8ABC1234)), "0x8ABC1234");
}

}  // namespace
}  // namespace tessavo::host::win
