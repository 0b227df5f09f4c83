#pragma once
// What the scrcpy tests share: a recording event sink and progress log that can be waited on, and
// scrcpy-server stand-ins for tests/support's loopback server.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "android/scrcpy/stream_reader.hpp"
#include "common/event_sink.hpp"
#include "common/json.hpp"

namespace tessavo::android::scrcpy::testing {

using Bytes = std::vector<std::uint8_t>;
constexpr auto kPatience = std::chrono::seconds(15);

struct Recorded {
  std::string name;
  Json payload;
};

class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
    changed_.notify_all();
  }
  std::vector<Recorded> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits (bounded) until `count` events of that name arrived; false when they did not.
  bool wait_for(std::string_view name, std::size_t count = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] {
      std::size_t seen = 0;
      for (const Recorded& event : events_) seen += event.name == name ? 1 : 0;
      return seen >= count;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Recorded> events_;
};

// Held by shared pointer: a task's log keeps it alive.
class RecordingLog : public std::enable_shared_from_this<RecordingLog> {
 public:
  StreamLog log() {
    auto self = shared_from_this();
    return StreamLog{[self](const std::string& line) { self->add(self->out_, line); },
                     [self](const std::string& line) { self->add(self->err_, line); }};
  }
  std::vector<std::string> out() {
    std::lock_guard lock(mutex_);
    return out_;
  }
  std::vector<std::string> err() {
    std::lock_guard lock(mutex_);
    return err_;
  }
  // Waits (bounded) until standard output got that line.
  bool wait_for_out(const std::string& line) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] {
      for (const std::string& seen : out_)
        if (seen == line) return true;
      return false;
    });
  }

 private:
  void add(std::vector<std::string>& lines, const std::string& line) {
    std::lock_guard lock(mutex_);
    lines.push_back(line);
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> out_;
  std::vector<std::string> err_;
};

// Polls (bounded) until the condition holds.
inline bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Waits (bounded) until nothing but the test holds `events`: every stream task handed the sink has
// ended, so nothing more can come from one. Only then does a count of what came say that nothing
// further will.
inline bool tasks_let_go(const std::shared_ptr<RecordingSink>& events) {
  return eventually([&] { return events.use_count() == 1; });
}

inline void send_all(int fd, const Bytes& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Keeps the connection open until the client closes it (or a bounded time passes); records the close.
inline void hold_until_closed(int fd, std::atomic<bool>& closed) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  char scratch[256];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    if (::recv(fd, scratch, sizeof scratch, 0) <= 0) {
      closed = true;
      return;
    }
  }
}

// Closes with a reset instead of an orderly end of stream.
inline void reset(int fd) {
  linger abort{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

// A loopback port where nothing listens: bound but never listening, so the port stays ours.
class DeadPort {
 public:
  DeadPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~DeadPort() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

inline Bytes frame_bytes(const Json& payload) {
  Bytes bytes;
  for (const Json& number : payload.at("data")) bytes.push_back(number.get<std::uint8_t>());
  return bytes;
}

}  // namespace tessavo::android::scrcpy::testing
