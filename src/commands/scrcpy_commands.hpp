#pragma once
// start_scrcpy_stream and stop_scrcpy_stream (tasks on the shared runtime) and is_scrcpy_streaming
// (inline): the scrcpy stream reader of android/scrcpy.
#include <memory>

#include "android/scrcpy/scrcpy_state.hpp"
#include "android/scrcpy/stream_reader.hpp"
#include "src/app/dispatcher.hpp"

namespace tessavo::commands {

struct ScrcpyCommandOptions {
  // Null: the process-wide state.
  std::shared_ptr<android::scrcpy::ScrcpyState> state;
  // The stream's progress lines; default: standard output and standard error.
  android::scrcpy::StreamLog log = android::scrcpy::console_log();
};

void add_scrcpy_commands(app::CommandTable& table, ScrcpyCommandOptions options = {});

}  // namespace tessavo::commands
