// fake-ios-device --scenario FILE.json [--unix PATH]
// Serves the scenario's devices behind a fake multiplexer. Prints one line, "listening 127.0.0.1:PORT" or
// "listening unix:PATH", then serves until SIGTERM or SIGINT arrives or stdin reaches end of file (so a
// parent that dies takes the fake with it).
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "common/json.hpp"
#include "tests/fakes/ios_device/fake_ios_device.hpp"

namespace {

int usage() {
  std::cerr << "usage: fake-ios-device --scenario FILE.json [--unix PATH]\n";
  return 2;
}

// Returns when a stop signal arrives or stdin ends.
void wait_for_end(int signal_fd) {
  char buffer[4096];
  bool stdin_open = true;
  for (;;) {
    pollfd fds[2] = {{signal_fd, POLLIN, 0}, {stdin_open ? STDIN_FILENO : -1, POLLIN, 0}};
    if (::poll(fds, 2, 1000) < 0 && errno != EINTR) return;
    if (fds[0].revents & POLLIN) return;
    if (fds[1].revents & POLLNVAL) stdin_open = false;  // started without stdin: only signals end it
    if (stdin_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenario_path, unix_path;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if ((argument == "--scenario" || argument == "--unix") && i + 1 < argc) {
      (argument == "--scenario" ? scenario_path : unix_path) = argv[++i];
    } else {
      return usage();
    }
  }
  if (scenario_path.empty()) return usage();

  std::ifstream file(scenario_path, std::ios::binary);
  if (!file) {
    std::cerr << "fake-ios-device: cannot read " << scenario_path << "\n";
    return 1;
  }
  std::stringstream text;
  text << file.rdbuf();
  auto json = tessavo::parse_json(text.str());
  if (!json) {
    std::cerr << "fake-ios-device: " << scenario_path << ": " << json.error() << "\n";
    return 1;
  }
  auto scenario = tessavo::fakes::read_fake_scenario(json.value());
  if (!scenario) {
    std::cerr << "fake-ios-device: " << scenario_path << ": " << scenario.error() << "\n";
    return 1;
  }

  // Blocked before any thread starts, so every thread inherits the mask and the signals reach only the fd.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
  int signal_fd = ::signalfd(-1, &stop_signals, SFD_CLOEXEC);
  if (signal_fd < 0) {
    std::cerr << "fake-ios-device: signalfd failed\n";
    return 1;
  }

  try {
    std::unique_ptr<tessavo::fakes::FakeIosDevice> fake;
    if (unix_path.empty()) {
      fake = std::make_unique<tessavo::fakes::FakeIosDevice>(std::move(scenario).value());
      std::cout << "listening 127.0.0.1:" << fake->port() << std::endl;
    } else {
      fake = std::make_unique<tessavo::fakes::FakeIosDevice>(std::move(scenario).value(), unix_path);
      std::cout << "listening unix:" << unix_path << std::endl;
    }
    wait_for_end(signal_fd);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  ::close(signal_fd);
  return 0;
}
