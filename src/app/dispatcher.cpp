#include "src/app/dispatcher.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <stdexcept>

namespace tessavo::app {
namespace asio = boost::asio;

void CommandTable::add(std::string name, Row row) {
  if (!rows_.emplace(std::move(name), std::move(row)).second) {
    throw std::logic_error("command registered twice");
  }
}

void CommandTable::add_inline(std::string name, InlineBody body) {
  add(std::move(name), Row{RunMode::Inline, std::move(body), {}});
}

void CommandTable::add_task(std::string name, TaskBody body) {
  add(std::move(name), Row{RunMode::Task, {}, std::move(body)});
}

const CommandTable::Row* CommandTable::find(const std::string& name) const {
  auto it = rows_.find(name);
  return it == rows_.end() ? nullptr : &it->second;
}

std::string command_not_found_text(const std::string& name) {
  return "command " + name + " not found";
}

namespace {

void answer(ReplyChannel& reply, const CommandResult& result) {
  if (result.ok()) {
    reply.resolve(result.value());
  } else {
    reply.reject(Json(result.error()));
  }
}

void run_inline(const CommandTable::Row& row, Invocation& invocation) {
  CommandArgs args(invocation.command, std::move(invocation.args));
  try {
    answer(*invocation.reply, row.inline_body(args, invocation.context));
  } catch (const std::exception& e) {
    invocation.reply->reject(Json(e.what()));
  }
}

asio::awaitable<void> run_task(TaskBody body, CommandArgs args, CallContext context,
                               std::shared_ptr<ReplyChannel> reply) {
  try {
    CommandResult result = co_await body(std::move(args), std::move(context));
    answer(*reply, result);
  } catch (const std::exception& e) {
    reply->reject(Json(e.what()));
  }
}

}  // namespace

bool Dispatcher::dispatch(Invocation invocation) const {
  const CommandTable::Row* row = table_.find(invocation.command);
  if (!row) return false;
  if (row->mode == RunMode::Inline) {
    run_inline(*row, invocation);
    return true;
  }
  CommandArgs args(invocation.command, std::move(invocation.args));
  asio::co_spawn(runtime_,
                 run_task(row->task_body, std::move(args), std::move(invocation.context), invocation.reply),
                 asio::detached);
  return true;
}

}  // namespace tessavo::app
