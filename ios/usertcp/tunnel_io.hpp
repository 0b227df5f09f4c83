#pragma once
// The byte stream the tunnel's packets travel on, as the stack sees it: some bytes in, one whole
// packet out. The product puts the TLS stream of the tunnel service here; tests put a TUN device
// (one packet per read and per write) or one end of a socket pair.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstddef>
#include <memory>
#include <tuple>
#include <utility>

namespace tessavo::ios::usertcp {

class TunnelIo {
 public:
  virtual ~TunnelIo() = default;
  virtual boost::asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> read_some(
      boost::asio::mutable_buffer buffer) = 0;
  // Writes all of one packet; a TUN device needs exactly one write per packet.
  virtual boost::asio::awaitable<boost::system::error_code> write_packet(
      boost::asio::const_buffer packet) = 0;
  // Ends both directions; outstanding reads and writes then complete with an error.
  virtual void close() = 0;
};

// Any Asio AsyncStream, owned by the tunnel.
template <typename Stream>
class AsyncStreamTunnel final : public TunnelIo {
 public:
  explicit AsyncStreamTunnel(Stream stream) : stream_(std::move(stream)) {}

  boost::asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> read_some(
      boost::asio::mutable_buffer buffer) override {
    co_return co_await stream_.async_read_some(buffer, boost::asio::as_tuple(boost::asio::use_awaitable));
  }

  boost::asio::awaitable<boost::system::error_code> write_packet(boost::asio::const_buffer packet) override {
    auto [error, written] =
        co_await boost::asio::async_write(stream_, packet, boost::asio::as_tuple(boost::asio::use_awaitable));
    (void)written;
    co_return error;
  }

  void close() override {
    boost::system::error_code ignored;
    if constexpr (requires(Stream & s, boost::system::error_code & e) { s.close(e); }) {
      stream_.close(ignored);
    } else {
      stream_.lowest_layer().close(ignored);
    }
  }

  Stream& stream() { return stream_; }

 private:
  Stream stream_;
};

template <typename Stream>
std::unique_ptr<TunnelIo> make_tunnel_io(Stream stream) {
  return std::make_unique<AsyncStreamTunnel<Stream>>(std::move(stream));
}

}  // namespace tessavo::ios::usertcp
