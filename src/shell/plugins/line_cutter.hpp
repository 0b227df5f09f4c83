#pragma once
// A child's output split into lines, each kept to a fixed number of bytes: a longer line is cut there
// and marked, and the rest of it is skipped up to its end, so one line never holds more than the cap.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tessavo::shell {

// Far above the longest line a phone's log holds (adb keeps a log message to about 4 KiB).
inline constexpr std::size_t kMaxChildLineBytes = 64 * 1024;

class LineCutter {
 public:
  using Emit = std::function<void(std::string line)>;

  explicit LineCutter(std::size_t max_line_bytes = kMaxChildLineBytes) : max_(max_line_bytes) {}

  // Hands every line that `chunk` completes to `emit`, without its "\n" or "\r\n".
  void feed(std::string_view chunk, const Emit& emit);
  // At the end of the output: the last line, when it had no line end.
  void finish(const Emit& emit);

  // What a cut line ends with.
  static std::string marker(std::size_t max_line_bytes);

 private:
  void take(std::string_view piece);
  void complete(const Emit& emit);

  std::size_t max_;
  std::string pending_;  // at most max_ + 1 bytes: the cap and a "\r" that may end the line
  bool cut_ = false;     // the line passed the cap; what is left of it is skipped
};

}  // namespace tessavo::shell
