#pragma once
// How much of a text a capture entry keeps within a number of bytes, counted as the entry's JSON
// writes the text: a quotation mark, a backslash and the usual control characters take two bytes
// there, other control characters six ("\u0001"). A text is cut only between characters, so what is
// kept stays valid UTF-8.
#include <cstddef>
#include <string_view>

namespace tessavo::payload {

struct KeptText {
  std::size_t bytes = 0;    // the length of the part kept
  std::size_t written = 0;  // what that part takes in JSON, without the quotation marks
  bool whole = true;        // the whole text is kept
};

// `text` is valid UTF-8. Reads no further than the limit reaches.
KeptText fit_json_text(std::string_view text, std::size_t limit);

}  // namespace tessavo::payload
