#pragma once
// A lockdown connection (device port 62078): request/answer exchanges, the session that moves the
// connection to TLS, and service starts.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "ios/device_socket.hpp"
#include "ios/lockdown_codec.hpp"
#include "ios/pair_record.hpp"
#include "ios/plist.hpp"

namespace tessavo::ios {

class LockdownClient {
 public:
  LockdownClient(DeviceSocket socket, std::string label)
      : socket_(std::move(socket)), label_(std::move(label)) {}

  // The answer's "Value" (a copy the caller owns). Lockdown errors fail with their description.
  boost::asio::awaitable<Result<Plist>> get_value(std::optional<std::string> key,
                                                  std::optional<std::string> domain);
  boost::asio::awaitable<Status> start_session(const PairRecord& record);
  boost::asio::awaitable<Result<ServiceEndpoint>> start_service(std::string service);
  void close() { socket_.close(); }

 private:
  boost::asio::awaitable<Result<Plist>> exchange(Plist request);

  DeviceSocket socket_;
  std::string label_;
};

}  // namespace tessavo::ios
