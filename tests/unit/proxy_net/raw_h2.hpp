#pragma once
// HTTP/2 by hand, for the peers no real client or server can play: frames written byte by byte and
// header blocks made by hand (so that they can be what no encoder makes and no limit stops), over
// TLS on loopback; the other side's header blocks are read with nghttp2's HPACK decoder. Every read
// has a deadline.
#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "proxy/http_message.hpp"
#include "tests/unit/proxy_net/proxy_harness.hpp"

struct nghttp2_hd_inflater;

namespace tessavo::proxy::testing {

namespace h2 {
inline constexpr std::uint8_t kData = 0x0, kHeaders = 0x1, kRstStream = 0x3, kSettings = 0x4, kPing = 0x6,
                              kGoaway = 0x7, kContinuation = 0x9;
inline constexpr std::uint8_t kEndStream = 0x1, kAck = 0x1, kEndHeaders = 0x4;
}  // namespace h2

struct H2Frame {
  std::uint8_t type = 0;
  std::uint8_t flags = 0;
  std::uint32_t stream = 0;
  std::string payload;
};

std::string h2_frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, std::string_view payload);
// A header field as a literal that the decoder does not index.
std::string hpack_literal(std::string_view name, std::string_view value);
// A header block for a request's pseudo-header fields and `fields` after them.
std::string hpack_request(std::string_view method, std::string_view authority, std::string_view path,
                          const HeaderList& fields = {});
// The shape that grows a decoder that keeps whatever it decodes: one field of about 4 KB into the
// decoder's dynamic table, then `references` one-byte references to it (4 KB decoded each).
std::string hpack_repeated_field(std::size_t references);

// The frames that `bytes` holds whole.
std::vector<H2Frame> split_frames(std::string_view bytes);

// nghttp2's HPACK decoder: each whole header block of one side of a connection, in order.
class HpackDecoder {
 public:
  HpackDecoder();
  ~HpackDecoder();
  HpackDecoder(const HpackDecoder&) = delete;
  HpackDecoder& operator=(const HpackDecoder&) = delete;
  std::optional<HeaderList> decode(std::string_view block);

 private:
  nghttp2_hd_inflater* inflater_ = nullptr;
};

// One TLS connection speaking HTTP/2 by hand, either side.
class RawH2Connection {
 public:
  RawH2Connection(int fd, SSL* ssl);
  ~RawH2Connection();
  RawH2Connection(const RawH2Connection&) = delete;
  RawH2Connection& operator=(const RawH2Connection&) = delete;

  // A client through the proxy: CONNECT to `authority`, TLS trusting `ca` with ALPN "h2", the preface
  // and empty settings. Null (and a test failure) when any step fails.
  static std::unique_ptr<RawH2Connection> through_proxy(std::uint16_t proxy_port,
                                                        const std::string& authority,
                                                        const std::filesystem::path& ca);

  bool send(std::string_view bytes);
  bool send_frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, std::string_view payload);
  // A header block as HEADERS and, past 16 KiB, CONTINUATION frames.
  bool send_headers(std::uint32_t stream, std::string_view block, bool end_stream);
  // The next frame; nullopt when the connection closed or the deadline passed.
  std::optional<H2Frame> read_frame(std::chrono::steady_clock::time_point deadline);
  // Decodes one whole header block with this connection's decoder (every block must pass here, in
  // order, to keep the decoder's table in step with the peer's).
  std::optional<HeaderList> decode(std::string_view block) { return decoder_.decode(block); }
  bool read_exact(char* out, std::size_t size, std::chrono::steady_clock::time_point deadline);

 private:
  int fd_;
  SSL* ssl_;
  HpackDecoder decoder_;
};

// What one stream ended with, as a client saw it.
struct H2StreamOutcome {
  HeaderList head;  // pseudo-header fields included
  std::string body;
  bool ended = false;                  // END_STREAM arrived
  std::optional<std::uint32_t> reset;  // the RST_STREAM error code
  std::string status() const;
};

// Reads (answering SETTINGS and PING) until every stream in `streams` has ended or been reset, the
// connection closed, a GOAWAY arrived or the time ran out.
std::map<std::uint32_t, H2StreamOutcome> read_streams(RawH2Connection& connection,
                                                      const std::vector<std::uint32_t>& streams,
                                                      std::chrono::milliseconds limit);

// An HTTP/2 origin over TLS (ALPN "h2", the PKI's "localhost" leaf) on 127.0.0.1 that answers every
// request with 200 and the body "fine", but a request for /oversized-head with the field of
// hpack_repeated_field repeated `references` times before the body. A thread for each connection (a
// few at most); the destructor stops them.
class CraftedH2Origin {
 public:
  CraftedH2Origin(const TestPki& pki, std::size_t references);
  ~CraftedH2Origin();
  std::uint16_t port() const { return port_; }
  int requests() const { return requests_.load(); }

 private:
  void accept_loop();
  void serve_connection(int fd);

  std::size_t references_;
  boost::asio::ssl::context tls_;
  boost::asio::io_context io_;  // the listener's; never run: accepting polls its socket
  boost::asio::ip::tcp::acceptor listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
  std::thread accepting_;
  std::vector<std::thread> connections_;  // touched by accepting_ alone until it is joined
};

}  // namespace tessavo::proxy::testing
