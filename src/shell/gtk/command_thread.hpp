#pragma once
// The one serial thread that runs inline application commands and file/store plugin commands,
// so that slow calls never hold the GTK main loop.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <functional>
#include <thread>

namespace tessavo::shell {

class CommandThread {
 public:
  CommandThread() : work_(io_.get_executor()), thread_([this] { io_.run(); }) {}
  ~CommandThread() {
    work_.reset();
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }
  CommandThread(const CommandThread&) = delete;
  CommandThread& operator=(const CommandThread&) = delete;

  // Runs `job` on the command thread, in posting order. The job must not throw.
  void post(std::function<void()> job) { boost::asio::post(io_, std::move(job)); }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace tessavo::shell
