#pragma once
// The tunnel service's connection (TLS through the multiplexer) as the packet stream of the
// user-space TCP/IP stack. The stack reads for as long as the tunnel lives, so no step deadline
// applies here; the stack keeps its own for each packet it writes, and its connections theirs.
#include <utility>

#include "ios/device_socket.hpp"
#include "ios/usertcp/tunnel_io.hpp"

namespace tessavo::ios::webinspector {

class DeviceSocketTunnel final : public usertcp::TunnelIo {
 public:
  explicit DeviceSocketTunnel(DeviceSocket socket) : socket_(std::move(socket)) {}

  boost::asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> read_some(
      boost::asio::mutable_buffer buffer) override {
    co_return co_await socket_.read_some_without_deadline(buffer);
  }

  boost::asio::awaitable<boost::system::error_code> write_packet(boost::asio::const_buffer packet) override {
    co_return co_await socket_.write_all_without_deadline(packet);
  }

  void close() override { socket_.close(); }

 private:
  DeviceSocket socket_;
};

}  // namespace tessavo::ios::webinspector
