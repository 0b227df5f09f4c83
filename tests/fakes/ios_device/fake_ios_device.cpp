#include "tests/fakes/ios_device/fake_ios_device.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <stdexcept>
#include <thread>

#include "tests/fakes/ios_device/connection.hpp"
#include "tests/fakes/ios_device/device_ports.hpp"
#include "tests/fakes/ios_device/fake_state.hpp"
#include "tests/fakes/ios_device/pair_record.hpp"

namespace tessavo::fakes {
namespace {

constexpr int kAcceptSliceMs = 20;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("fake iOS device: " + what + ": " + std::strerror(errno));
}

}  // namespace

struct FakeIosDevice::Workers {
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  int listen_fd = -1;
  std::thread acceptor;
  std::list<Worker> connections;  // touched by the acceptor only, and by the destructor after it ended

  void reap_finished() {
    for (auto it = connections.begin(); it != connections.end();) {
      if (it->done.load()) {
        it->thread.join();
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
  }
};

FakeIosDevice::FakeIosDevice(FakeScenario scenario)
    : state_(std::make_unique<FakeState>(std::move(scenario))), workers_(std::make_unique<Workers>()) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    fail("bind to 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  start_listening(fd);
}

FakeIosDevice::FakeIosDevice(FakeScenario scenario, std::string unix_socket_path)
    : state_(std::make_unique<FakeState>(std::move(scenario))),
      unix_path_(std::move(unix_socket_path)),
      workers_(std::make_unique<Workers>()) {
  sockaddr_un address{};
  if (unix_path_.empty() || unix_path_.size() >= sizeof address.sun_path) {
    throw std::runtime_error("fake iOS device: unusable UNIX socket path: " + unix_path_);
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, unix_path_.c_str(), unix_path_.size() + 1);
  struct stat existing {};
  if (::lstat(unix_path_.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) ::unlink(unix_path_.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    fail("bind to " + unix_path_);
  }
  start_listening(fd);
}

void FakeIosDevice::start_listening(int fd) {
  if (::listen(fd, 64) != 0) {
    ::close(fd);
    fail("listen");
  }
  workers_->listen_fd = fd;
  workers_->acceptor = std::thread([this] { accept_loop(); });
}

FakeIosDevice::~FakeIosDevice() {
  state_->stop();
  workers_->acceptor.join();
  for (auto& worker : workers_->connections) worker.thread.join();
  ::close(workers_->listen_fd);
  if (!unix_path_.empty()) ::unlink(unix_path_.c_str());
}

void FakeIosDevice::accept_loop() {
  FakeState& state = *state_;
  while (!state.stop_flag().load()) {
    workers_->reap_finished();
    pollfd p{workers_->listen_fd, POLLIN, 0};
    if (::poll(&p, 1, kAcceptSliceMs) <= 0) continue;
    int client = ::accept4(workers_->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    auto& worker = workers_->connections.emplace_back();
    worker.thread = std::thread([client, &state, &done = worker.done] {
      try {
        Connection connection(client, state.stop_flag());
        serve_multiplexer(connection, state);
      } catch (const std::exception&) {
        // One broken connection must not end the others; the host sees it closed.
      }
      done = true;
    });
  }
}

std::string FakeIosDevice::address() const {
  return unix_path_.empty() ? "127.0.0.1:" + std::to_string(port_) : "UNIX:" + unix_path_;
}

std::string FakeIosDevice::pair_record_xml(const std::string& udid) const {
  const FakeDevice* device = state_->device_by_udid(udid);
  if (!device || !device->paired) return {};
  return make_pair_record(*device).to_xml();
}

std::vector<FakeRequest> FakeIosDevice::requests() const {
  return state_->requests();
}

}  // namespace tessavo::fakes
