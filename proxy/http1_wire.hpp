#pragma once
// HTTP/1.x messages written straight from the proxy's own message form: the start line and header
// block as one string, the body after it in the same gathered write. Header fields go out in the
// order and spelling they are held in, except the peer's Transfer-Encoding and Content-Length: the
// framing fields are the proxy's own (http1_framing.hpp), and a chunked body goes out as one chunk and
// the last chunk.
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>

#include "proxy/http1_framing.hpp"
#include "proxy/http_message.hpp"

namespace tessavo::proxy {

// "GET /path HTTP/1.1\r\n" and the fields; `version` 10 gives HTTP/1.0, anything else HTTP/1.1.
std::string http1_request_head(std::string_view method, std::string_view target, unsigned version,
                               const HeaderList& headers, const Http1Framing& framing);
// "HTTP/1.1 200 OK\r\n" and the fields; an empty reason gives the status's standard phrase.
std::string http1_response_head(unsigned status, std::string_view reason, unsigned version,
                                const HeaderList& headers, bool title_case_names,
                                const Http1Framing& framing);

// Whether the connection stays open after a message with these fields: HTTP/1.1 unless the first
// Connection field lists "close", HTTP/1.0 only when it lists "keep-alive".
bool http1_keep_alive(const HeaderList& headers, unsigned version);

// The buffers of one message: head, then the body as the framing says (none, plain or as one chunk).
// The strings must outlive the write.
class Http1Wire {
 public:
  Http1Wire(const std::string& head, const std::string& body, const Http1Framing& framing);
  Http1Wire(const Http1Wire&) = delete;  // the buffers point into chunk_size_
  Http1Wire& operator=(const Http1Wire&) = delete;
  const std::array<boost::asio::const_buffer, 4>& buffers() const { return buffers_; }

 private:
  std::string chunk_size_;
  std::array<boost::asio::const_buffer, 4> buffers_;
};

// Writes one message on a stream (TCP or TLS); answers the error and the bytes written.
template <typename Stream>
boost::asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> write_http1(
    Stream& stream, const std::string& head, const std::string& body, const Http1Framing& framing) {
  Http1Wire wire(head, body, framing);
  co_return co_await boost::asio::async_write(stream, wire.buffers(),
                                              boost::asio::as_tuple(boost::asio::use_awaitable));
}

}  // namespace tessavo::proxy
