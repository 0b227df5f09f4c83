#pragma once
// Reading a child's output pipes on the GLib main context, each read within a budget fixed before any
// byte arrives: lines are cut (LineCutter), a whole output is kept up to a cap.
#include <gio/gio.h>

#include <cstddef>
#include <functional>
#include <string>

#include "src/shell/plugins/line_cutter.hpp"

namespace tessavo::shell {

// What a child run to its end may leave of each output: far above any answer adb gives the front end
// (a package dump, a window dump), and small enough for the page to take at once.
inline constexpr std::size_t kMaxChildOutputBytes = 8 * 1024 * 1024;

// Reads `stream` to its end, handing each line to `on_line`, then calls `on_end` with the read
// error's text ("" at a clean end). Holds a reference on the stream until then.
void read_lines(GInputStream* stream, std::size_t max_line_bytes, std::function<void(std::string)> on_line,
                std::function<void(std::string)> on_end);

struct CollectedOutput {
  std::string bytes;
  bool truncated = false;  // more arrived than the cap; the rest was not read
  std::string error;       // the read error's text, "" when none
};

// Reads `stream` to its end, keeping at most `limit` bytes. When more arrive it calls `on_over_limit`
// once (to stop the child) and reads no further. Holds a reference on the stream until `on_end`.
void collect_output(GInputStream* stream, std::size_t limit, std::function<void()> on_over_limit,
                    std::function<void(CollectedOutput)> on_end);

}  // namespace tessavo::shell
