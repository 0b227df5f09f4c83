#include "common/powershell_quote.hpp"

namespace tessavo {

std::string powershell_single_quote_escape(std::string_view text) {
  static constexpr std::string_view kQuotes[] = {"'", "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9A",
                                                 "\xE2\x80\x9B"};
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    bool matched = false;
    for (auto quote : kQuotes) {
      if (text.substr(i, quote.size()) == quote) {
        out.append(quote).append(quote);
        i += quote.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += text[i++];
  }
  return out;
}

std::string powershell_single_quoted(std::string_view text) {
  return "'" + powershell_single_quote_escape(text) + "'";
}

}  // namespace tessavo
