// Every quote PowerShell accepts is doubled, so a path can never end its string.
#include "common/powershell_quote.hpp"
#include "tests/unit/host_windows/check.hpp"

namespace tessavo {
namespace {

TEST_CASE("PowerShell single-quote escaping") {
  struct Row {
    std::string input, escaped;
  };
  for (const Row& row : std::vector<Row>{
           {"", ""},
           {"C:\\Program Files\\zorv.exe", "C:\\Program Files\\zorv.exe"},
           {"O'Brien", "O''Brien"},
           {"''", "''''"},
           {"\xE2\x80\x98", "\xE2\x80\x98\xE2\x80\x98"},  // U+2018
           {"\xE2\x80\x99", "\xE2\x80\x99\xE2\x80\x99"},  // U+2019
           {"\xE2\x80\x9A", "\xE2\x80\x9A\xE2\x80\x9A"},  // U+201A
           {"\xE2\x80\x9B", "\xE2\x80\x9B\xE2\x80\x9B"},  // U+201B
           {"\xE2\x80\x9C\"", "\xE2\x80\x9C\""},  // double quotes end nothing in a single-quoted string
           {"a'\xE2\x80\x99"
            "b",
            "a''\xE2\x80\x99\xE2\x80\x99"
            "b"},
           {"\xE2\x80", "\xE2\x80"},  // a cut sequence is left alone
       }) {
    CHECK_EQ(powershell_single_quote_escape(row.input), row.escaped);
  }
  CHECK_EQ(powershell_single_quoted("it's"), "'it''s'");
}

}  // namespace
}  // namespace tessavo
