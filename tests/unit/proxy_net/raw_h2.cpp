#include "tests/unit/proxy_net/raw_h2.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nghttp2/nghttp2.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "proxy/net/h2_server.hpp"

namespace tessavo::proxy::testing {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxFramePayload = 16 * 1024;

std::string hpack_int(std::size_t value, int prefix_bits, std::uint8_t flags) {
  const std::size_t top = (std::size_t{1} << prefix_bits) - 1;
  std::string out;
  if (value < top) {
    out += static_cast<char>(flags | value);
    return out;
  }
  out += static_cast<char>(flags | top);
  value -= top;
  while (value >= 128) {
    out += static_cast<char>((value & 127) | 128);
    value >>= 7;
  }
  out += static_cast<char>(value);
  return out;
}

std::string hpack_new_name(std::uint8_t representation, std::string_view name, std::string_view value) {
  return std::string(1, static_cast<char>(representation)) + hpack_int(name.size(), 7, 0) +
         std::string(name) + hpack_int(value.size(), 7, 0) + std::string(value);
}

// Waits until the socket is ready for `events` or the deadline passes.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return false;
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, static_cast<int>(left)) > 0;
}

// Drives a non-blocking TLS step until it is done, fails or the deadline passes.
template <typename Step>
int tls_step(SSL* ssl, int fd, Clock::time_point deadline, Step step) {
  for (;;) {
    int rv = step();
    if (rv > 0) return rv;
    int error = SSL_get_error(ssl, rv);
    if (error == SSL_ERROR_WANT_READ) {
      if (!wait_for(fd, POLLIN, deadline)) return -1;
    } else if (error == SSL_ERROR_WANT_WRITE) {
      if (!wait_for(fd, POLLOUT, deadline)) return -1;
    } else {
      return rv == 0 ? 0 : -1;
    }
  }
}

void set_non_blocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int select_h2(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
              unsigned int inlen, void*) {
  static const unsigned char kH2[] = {2, 'h', '2'};
  unsigned char* selected = nullptr;
  if (SSL_select_next_proto(&selected, outlen, kH2, sizeof kH2, in, inlen) != OPENSSL_NPN_NEGOTIATED)
    return SSL_TLSEXT_ERR_ALERT_FATAL;
  *out = selected;
  return SSL_TLSEXT_ERR_OK;
}

// Fills the frame's type, flags and stream from its 9-byte header; answers the payload's length.
std::size_t read_frame_header(const unsigned char* header, H2Frame& frame) {
  frame.type = header[3];
  frame.flags = header[4];
  frame.stream = ((std::uint32_t{header[5]} << 24) | (std::uint32_t{header[6]} << 16) |
                  (std::uint32_t{header[7]} << 8) | header[8]) &
                 0x7fffffff;
  return (std::size_t{header[0]} << 16) | (std::size_t{header[1]} << 8) | header[2];
}

// HEADERS without padding and priority: the header block fragment.
std::string_view header_fragment(const H2Frame& frame) {
  std::string_view payload = frame.payload;
  std::size_t pad = 0;
  if ((frame.flags & 0x8) && !payload.empty()) {
    pad = static_cast<unsigned char>(payload[0]);
    payload.remove_prefix(1);
  }
  if (frame.type == h2::kHeaders && (frame.flags & 0x20))
    payload.remove_prefix(std::min<std::size_t>(5, payload.size()));
  return payload.substr(0, payload.size() - std::min(pad, payload.size()));
}

}  // namespace

std::string h2_frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, std::string_view payload) {
  std::string out;
  const auto length = static_cast<std::uint32_t>(payload.size());
  out += static_cast<char>(length >> 16);
  out += static_cast<char>(length >> 8);
  out += static_cast<char>(length);
  out += static_cast<char>(type);
  out += static_cast<char>(flags);
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((stream >> shift) & 0xff);
  out += payload;
  return out;
}

std::string hpack_literal(std::string_view name, std::string_view value) {
  return hpack_new_name(0x00, name, value);
}

std::string hpack_request(std::string_view method, std::string_view authority, std::string_view path,
                          const HeaderList& fields) {
  std::string block = hpack_literal(":method", method);
  if (method != "CONNECT") block += hpack_literal(":scheme", "https") + hpack_literal(":path", path);
  block += hpack_literal(":authority", authority);
  for (const auto& [name, value] : fields) block += hpack_literal(name, value);
  return block;
}

std::string hpack_repeated_field(std::size_t references) {
  // 8 + 4000 + 32 bytes: the entry fits the default 4,096-byte table.
  std::string block = hpack_new_name(0x40, "x-filler", std::string(4000, 'f'));
  block.append(references, static_cast<char>(0x80 | 62));  // the newest dynamic entry
  return block;
}

std::vector<H2Frame> split_frames(std::string_view bytes) {
  std::vector<H2Frame> frames;
  while (bytes.size() >= 9) {
    H2Frame frame;
    const std::size_t length = read_frame_header(reinterpret_cast<const unsigned char*>(bytes.data()), frame);
    if (bytes.size() < 9 + length) break;
    frame.payload = std::string(bytes.substr(9, length));
    frames.push_back(std::move(frame));
    bytes.remove_prefix(9 + length);
  }
  return frames;
}

HpackDecoder::HpackDecoder() {
  nghttp2_hd_inflate_new(&inflater_);
}

HpackDecoder::~HpackDecoder() {
  nghttp2_hd_inflate_del(inflater_);
}

RawH2Connection::RawH2Connection(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}

RawH2Connection::~RawH2Connection() {
  SSL_free(ssl_);
  ::close(fd_);
}

std::unique_ptr<RawH2Connection> RawH2Connection::through_proxy(std::uint16_t proxy_port,
                                                                const std::string& authority,
                                                                const std::filesystem::path& ca) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  int fd = connect_loopback(proxy_port);
  if (fd < 0) {
    ADD_FAILURE() << "cannot reach the proxy";
    return nullptr;
  }
  const std::string connect = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
  ::send(fd, connect.data(), connect.size(), MSG_NOSIGNAL);
  // The proxy answers a CONNECT with a head alone; read it byte by byte so that nothing of TLS is taken.
  std::string head;
  char c = 0;
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 4096 && wait_for(fd, POLLIN, deadline) &&
         ::recv(fd, &c, 1, 0) == 1) {
    head += c;
  }
  if (head.rfind("HTTP/1.1 200", 0) != 0) {
    ADD_FAILURE() << "CONNECT answered: " << head;
    ::close(fd);
    return nullptr;
  }
  set_non_blocking(fd);
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_load_verify_locations(context, ca.c_str(), nullptr);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  static const unsigned char kAlpn[] = {2, 'h', '2'};
  SSL_CTX_set_alpn_protos(context, kAlpn, sizeof kAlpn);
  SSL* ssl = SSL_new(context);
  SSL_CTX_free(context);  // the connection keeps its own reference
  std::string host = authority.substr(0, authority.rfind(':'));
  SSL_set_tlsext_host_name(ssl, host.c_str());
  SSL_set1_host(ssl, host.c_str());
  SSL_set_fd(ssl, fd);
  auto connection = std::make_unique<RawH2Connection>(fd, ssl);
  if (tls_step(ssl, fd, deadline, [&] { return SSL_connect(ssl); }) != 1) {
    ADD_FAILURE() << "TLS through the proxy failed: " << ERR_error_string(ERR_get_error(), nullptr);
    return nullptr;
  }
  if (!connection->send(net::kHttp2Preface) || !connection->send_frame(h2::kSettings, 0, 0, "")) {
    ADD_FAILURE() << "cannot send the HTTP/2 preface";
    return nullptr;
  }
  return connection;
}

bool RawH2Connection::send(std::string_view bytes) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!bytes.empty()) {
    int n = tls_step(ssl_, fd_, deadline,
                     [&] { return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())); });
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool RawH2Connection::send_frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream,
                                 std::string_view payload) {
  return send(h2_frame(type, flags, stream, payload));
}

bool RawH2Connection::send_headers(std::uint32_t stream, std::string_view block, bool end_stream) {
  std::string frames;
  bool first = true;
  do {
    auto piece = block.substr(0, kMaxFramePayload);
    block.remove_prefix(piece.size());
    std::uint8_t flags = block.empty() ? h2::kEndHeaders : 0;
    if (first && end_stream) flags |= h2::kEndStream;
    frames += h2_frame(first ? h2::kHeaders : h2::kContinuation, flags, stream, piece);
    first = false;
  } while (!block.empty());
  return send(frames);
}

bool RawH2Connection::read_exact(char* out, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    int n = tls_step(ssl_, fd_, deadline, [&] { return SSL_read(ssl_, out, static_cast<int>(size)); });
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<H2Frame> RawH2Connection::read_frame(Clock::time_point deadline) {
  // The deadline is for a frame to begin; once one has, the rest of it gets time of its own, so that a
  // reader never stops inside a frame.
  if (SSL_pending(ssl_) == 0 && !wait_for(fd_, POLLIN, deadline)) return std::nullopt;
  const auto rest = std::max(deadline, Clock::now() + std::chrono::seconds(10));
  unsigned char header[9];
  if (!read_exact(reinterpret_cast<char*>(header), sizeof header, rest)) return std::nullopt;
  H2Frame frame;
  frame.payload.resize(read_frame_header(header, frame));
  if (!read_exact(frame.payload.data(), frame.payload.size(), rest)) return std::nullopt;
  return frame;
}

std::optional<HeaderList> HpackDecoder::decode(std::string_view block) {
  HeaderList fields;
  auto* in = reinterpret_cast<const std::uint8_t*>(block.data());
  std::size_t left = block.size();
  for (;;) {
    nghttp2_nv nv;
    int flags = 0;
    auto used = nghttp2_hd_inflate_hd2(inflater_, &nv, &flags, in, left, 1);
    if (used < 0) return std::nullopt;
    in += used;
    left -= static_cast<std::size_t>(used);
    if (flags & NGHTTP2_HD_INFLATE_EMIT) {
      fields.emplace_back(std::string(reinterpret_cast<const char*>(nv.name), nv.namelen),
                          std::string(reinterpret_cast<const char*>(nv.value), nv.valuelen));
    }
    if (flags & NGHTTP2_HD_INFLATE_FINAL) {
      nghttp2_hd_inflate_end_headers(inflater_);
      return fields;
    }
    if (used == 0 && !(flags & NGHTTP2_HD_INFLATE_EMIT)) return std::nullopt;
  }
}

std::string H2StreamOutcome::status() const {
  auto status = find_header(head, ":status");
  return status ? std::string(*status) : "";
}

std::map<std::uint32_t, H2StreamOutcome> read_streams(RawH2Connection& connection,
                                                      const std::vector<std::uint32_t>& streams,
                                                      std::chrono::milliseconds limit) {
  std::map<std::uint32_t, H2StreamOutcome> outcomes;
  for (auto stream : streams) outcomes[stream];
  auto all_done = [&] {
    for (const auto& [id, outcome] : outcomes)
      if (!outcome.ended && !outcome.reset) return false;
    return true;
  };
  const auto deadline = Clock::now() + limit;
  std::string block;
  for (int frames = 0; frames < 10'000 && !all_done(); ++frames) {
    auto frame = connection.read_frame(deadline);
    if (!frame) break;
    if (frame->type == h2::kGoaway) break;
    if (frame->type == h2::kSettings && !(frame->flags & h2::kAck)) {
      connection.send_frame(h2::kSettings, h2::kAck, 0, "");
      continue;
    }
    if (frame->type == h2::kPing && !(frame->flags & h2::kAck)) {
      connection.send_frame(h2::kPing, h2::kAck, 0, frame->payload);
      continue;
    }
    auto found = outcomes.find(frame->stream);
    H2StreamOutcome* outcome = found == outcomes.end() ? nullptr : &found->second;
    if (frame->type == h2::kHeaders || frame->type == h2::kContinuation) {
      block += header_fragment(*frame);
      if (frame->flags & h2::kEndHeaders) {
        // Every block is decoded, whatever its stream, to keep the decoder's table in step.
        auto fields = connection.decode(block);
        block.clear();
        if (!fields) break;
        if (outcome && outcome->head.empty()) outcome->head = std::move(*fields);  // later: trailers
      }
    }
    if (!outcome) continue;
    if (frame->type == h2::kData) {
      outcome->body += header_fragment(*frame);
    } else if (frame->type == h2::kRstStream && frame->payload.size() == 4) {
      outcome->reset = (std::uint32_t{static_cast<unsigned char>(frame->payload[0])} << 24) |
                       (std::uint32_t{static_cast<unsigned char>(frame->payload[1])} << 16) |
                       (std::uint32_t{static_cast<unsigned char>(frame->payload[2])} << 8) |
                       static_cast<unsigned char>(frame->payload[3]);
    }
    if ((frame->type == h2::kHeaders || frame->type == h2::kData) && (frame->flags & h2::kEndStream))
      outcome->ended = true;
  }
  return outcomes;
}

CraftedH2Origin::CraftedH2Origin(const TestPki& pki, std::size_t references)
    : references_(references), tls_(pki.upstream_tls_context()), listener_(io_) {
  SSL_CTX_set_alpn_select_cb(tls_.native_handle(), select_h2, nullptr);
  port_ = listen_on_loopback(listener_);
  accepting_ = std::thread([this] { accept_loop(); });
}

CraftedH2Origin::~CraftedH2Origin() {
  stopping_ = true;
  accepting_.join();
  for (auto& connection : connections_) connection.join();
}

void CraftedH2Origin::accept_loop() {
  while (!stopping_) {
    const int listener = listener_.native_handle();
    if (!wait_for(listener, POLLIN, Clock::now() + std::chrono::milliseconds(100))) continue;
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    if (connections_.size() >= 8) {
      ::close(fd);
      continue;
    }
    connections_.emplace_back([this, fd] { serve_connection(fd); });
  }
}

void CraftedH2Origin::serve_connection(int fd) {
  SSL* ssl = SSL_new(tls_.native_handle());
  SSL_set_fd(ssl, fd);
  RawH2Connection connection(fd, ssl);
  if (tls_step(ssl, fd, Clock::now() + std::chrono::seconds(10), [&] { return SSL_accept(ssl); }) != 1)
    return;
  char preface[24];
  if (!connection.read_exact(preface, sizeof preface, Clock::now() + std::chrono::seconds(10))) return;
  if (!connection.send_frame(h2::kSettings, 0, 0, "")) return;
  std::map<std::uint32_t, std::string> paths;
  std::string block;
  // Bounded in frames; each read waits a short while so that a stop is seen soon.
  for (int frames = 0, idle = 0; frames < 100'000 && idle < 300 && !stopping_;) {
    auto frame = connection.read_frame(Clock::now() + std::chrono::milliseconds(100));
    if (!frame) {
      ++idle;  // an idle connection, or one the proxy closed: either way, looked at again soon
      continue;
    }
    ++frames;
    idle = 0;
    if (frame->type == h2::kGoaway) return;
    if (frame->type == h2::kSettings && !(frame->flags & h2::kAck)) {
      connection.send_frame(h2::kSettings, h2::kAck, 0, "");
    } else if (frame->type == h2::kPing && !(frame->flags & h2::kAck)) {
      connection.send_frame(h2::kPing, h2::kAck, 0, frame->payload);
    } else if (frame->type == h2::kHeaders || frame->type == h2::kContinuation) {
      block += header_fragment(*frame);
      if (frame->flags & h2::kEndHeaders) {
        auto fields = connection.decode(block);
        block.clear();
        if (!fields) return;
        auto path = find_header(*fields, ":path");
        paths[frame->stream] = path ? std::string(*path) : "";
      }
    }
    if ((frame->type != h2::kHeaders && frame->type != h2::kData) || !(frame->flags & h2::kEndStream))
      continue;
    ++requests_;
    std::string head = std::string(1, static_cast<char>(0x88));  // :status 200
    if (paths[frame->stream] == "/oversized-head") head += hpack_repeated_field(references_);
    if (!connection.send_headers(frame->stream, head, false) ||
        !connection.send_frame(h2::kData, h2::kEndStream, frame->stream, "fine"))
      return;
  }
}

}  // namespace tessavo::proxy::testing
