// ios-list-apps [--udid UDID]
// The user apps of a device as the ios_list_apps command answers them: the JSON array on one line of
// standard output, or the error text on standard error with exit status 1. The multiplexer is found as
// the program finds it (USBMUXD_SOCKET_ADDRESS when set).
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "ios/installed_apps.hpp"
#include "ios/records.hpp"

namespace {

namespace asio = boost::asio;
namespace ios = tessavo::ios;

asio::awaitable<void> print_apps(std::optional<std::string> udid, std::shared_ptr<int> exit_status) {
  auto apps = co_await ios::list_apps(std::move(udid), ios::DeviceClientOptions{});
  if (!apps.ok()) {
    std::cerr << "ios-list-apps: " << ios::ios_error_message(apps.error()) << "\n";
    co_return;
  }
  std::string text = tessavo::dump_json(ios::to_json_array(apps.value()));
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  *exit_status = 0;
}

void rethrow(std::exception_ptr error) {
  if (error) std::rethrow_exception(error);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> udid;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--udid" && i + 1 < argc) {
      udid = argv[++i];
    } else {
      std::cerr << "usage: ios-list-apps [--udid UDID]\n";
      return 2;
    }
  }
  auto exit_status = std::make_shared<int>(1);
  try {
    asio::io_context io;
    asio::co_spawn(io, print_apps(std::move(udid), exit_status), rethrow);
    io.run();
  } catch (const std::exception& error) {
    std::cerr << "ios-list-apps: " << error.what() << "\n";
    return 1;
  }
  return *exit_status;
}
