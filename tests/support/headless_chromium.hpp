#pragma once
// Debian's Chromium, headless, as a real DevTools endpoint on 127.0.0.1 for tests and benchmarks:
// started in a process group of its own with a throw-away profile, and ended (SIGTERM, then SIGKILL
// after a bounded wait) when the object goes. Every wait is bounded.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.hpp"

extern char** environ;

namespace tessavo::testing {

class HeadlessChromium {
 public:
  // The binary on PATH, or nothing when Chromium is not installed.
  static std::optional<std::string> binary() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
      const std::size_t end = std::min(dirs.find(':', start), dirs.size());
      for (const char* name : {"chromium", "chromium-browser"}) {
        auto candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
      }
      start = end + 1;
    }
    return std::nullopt;
  }
  // Why no Chromium can be started here, or nothing.
  static std::optional<std::string> missing() {
    if (binary()) return std::nullopt;
    return "chromium is not installed";
  }

  // Starts it on `port` and waits (up to `limit`) until its DevTools HTTP endpoint answers.
  HeadlessChromium(const std::string& binary, std::uint16_t port,
                   std::chrono::milliseconds limit = std::chrono::seconds(30))
      : port_(port) {
    std::vector<std::string> argv{binary,
                                  "--headless=new",
                                  "--no-sandbox",
                                  "--remote-debugging-address=127.0.0.1",
                                  "--remote-debugging-port=" + std::to_string(port),
                                  "--user-data-dir=" + profile_.path().string(),
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--no-first-run",
                                  "--disable-gpu",
                                  "about:blank"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (::posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (pid_ <= 0) return;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready_ && std::chrono::steady_clock::now() < deadline) {
      auto version = http_get("/json/version");
      ready_ = version && version->find("\"Browser\"") != std::string::npos;
      if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  ~HeadlessChromium() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Its helper processes share its group; whatever is left of the group goes now.
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, WNOHANG);
  }
  HeadlessChromium(const HeadlessChromium&) = delete;
  HeadlessChromium& operator=(const HeadlessChromium&) = delete;

  bool ready() const { return ready_; }
  std::uint16_t port() const { return port_; }

  // The body of a GET on its DevTools HTTP endpoint; nothing on any failure or after `limit`.
  std::optional<std::string> http_get(const std::string& path,
                                      std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    std::string received;
    bool complete = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                  "\r\nConnection: close\r\n\r\n";
      if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        char chunk[16384];
        while (!complete && std::chrono::steady_clock::now() < deadline) {
          pollfd p{fd, POLLIN, 0};
          if (::poll(&p, 1, 50) <= 0) continue;
          const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
          if (n <= 0) break;
          received.append(chunk, static_cast<std::size_t>(n));
          complete = has_whole_body(received);
        }
      }
    }
    ::close(fd);
    const auto body = received.find("\r\n\r\n");
    const std::string status_line = received.substr(0, received.find("\r\n"));
    if (!complete || status_line.find(" 200") == std::string::npos || body == std::string::npos)
      return std::nullopt;
    return received.substr(body + 4);
  }

 private:
  // The answer carries a Content-Length (Chromium keeps the connection open after it otherwise).
  static bool has_whole_body(const std::string& received) {
    const auto head_end = received.find("\r\n\r\n");
    if (head_end == std::string::npos) return false;
    std::string head = received.substr(0, head_end);
    for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto field = head.find("content-length:");
    if (field == std::string::npos) return false;
    const std::size_t length = std::strtoul(head.c_str() + field + 15, nullptr, 10);
    return received.size() - (head_end + 4) >= length;
  }

  TempDir profile_;
  std::uint16_t port_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace tessavo::testing
