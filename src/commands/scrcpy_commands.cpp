#include "src/commands/scrcpy_commands.hpp"

#include <boost/asio/this_coro.hpp>

#include "android/scrcpy/stream_control.hpp"

namespace tessavo::commands {

using app::CallContext;
using app::CommandArgs;
using app::CommandResult;
namespace asio = boost::asio;
namespace scrcpy = android::scrcpy;

namespace {

struct ScrcpyShared {
  std::shared_ptr<scrcpy::ScrcpyState> state;
  scrcpy::StreamLog log;
};

asio::awaitable<CommandResult> start_scrcpy_stream(std::shared_ptr<ScrcpyShared> shared, std::uint16_t port,
                                                   CallContext context) {
  auto executor = co_await asio::this_coro::executor;
  auto started = scrcpy::start_stream(shared->state, executor, port, context.events, shared->log);
  if (!started.ok()) co_return make_error(started.error());
  co_return Json(started.value());
}

asio::awaitable<CommandResult> stop_scrcpy_stream(std::shared_ptr<ScrcpyShared> shared) {
  co_return Json(scrcpy::stop_stream(*shared->state));
}

}  // namespace

void add_scrcpy_commands(app::CommandTable& table, ScrcpyCommandOptions options) {
  auto shared = std::make_shared<ScrcpyShared>();
  shared->state = options.state ? options.state
                                : std::shared_ptr<scrcpy::ScrcpyState>(&scrcpy::ScrcpyState::process_wide(),
                                                                       [](scrcpy::ScrcpyState*) {});
  shared->log = std::move(options.log);
  // The arguments are read before the body runs: a bad `port` is the command layer's error.
  table.add_task("start_scrcpy_stream", [shared](CommandArgs args, CallContext context) {
    return start_scrcpy_stream(shared, args.u16("port"), std::move(context));
  });
  table.add_task("stop_scrcpy_stream",
                 [shared](CommandArgs, CallContext) { return stop_scrcpy_stream(shared); });
  table.add_inline("is_scrcpy_streaming", [shared](const CommandArgs&, const CallContext&) -> CommandResult {
    return Json(shared->state->streaming());
  });
}

}  // namespace tessavo::commands
