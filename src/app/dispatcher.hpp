#pragma once
// The command dispatcher: recognises the application's own command names, decodes arguments and
// runs each body inline (on the delivering thread) or as a task on the shared runtime.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>
#include <unordered_map>
#include <variant>

#include "common/result.hpp"
#include "src/app/command_args.hpp"
#include "src/app/invocation.hpp"

namespace tessavo::app {

using CommandResult = Result<Json>;
using InlineBody = std::function<CommandResult(const CommandArgs&, const CallContext&)>;
// Task bodies are named coroutine functions; they take their arguments by value.
using TaskBody = std::function<boost::asio::awaitable<CommandResult>(CommandArgs, CallContext)>;

enum class RunMode { Inline, Task };

class CommandTable {
 public:
  void add_inline(std::string name, InlineBody body);
  void add_task(std::string name, TaskBody body);

  struct Row {
    RunMode mode;
    InlineBody inline_body;
    TaskBody task_body;
  };
  // Exact comparison: same length, same bytes.
  const Row* find(const std::string& name) const;
  std::size_t size() const { return rows_.size(); }

 private:
  void add(std::string name, Row row);
  std::unordered_map<std::string, Row> rows_;
};

class Dispatcher {
 public:
  Dispatcher(CommandTable table, boost::asio::any_io_executor runtime)
      : table_(std::move(table)), runtime_(std::move(runtime)) {}

  // True when the name is known and the call is or will be answered; false leaves it unanswered
  // for the shell's not-found error.
  bool dispatch(Invocation invocation) const;

  const CommandTable& table() const { return table_; }

 private:
  CommandTable table_;
  boost::asio::any_io_executor runtime_;
};

// The shell's rejection text for a name the dispatcher does not handle.
std::string command_not_found_text(const std::string& name);

}  // namespace tessavo::app
