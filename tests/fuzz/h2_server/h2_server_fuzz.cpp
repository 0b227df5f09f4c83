// Fuzz target: what a client sends on an intercepted HTTP/2 connection after the preface, fed to the
// proxy's HTTP/2 server session in two reads (the first byte says where they are split). Each request
// the session hands on is answered at once, and after the second read every stream still waiting for
// its body passes its deadline. Nothing may crash or hang; no request leaves with a header list past
// the limit of an HTTP/1.1 head; and what the session holds on the heap at once is a fixed amount per
// stream opened (a header list it keeps is capped, however much it decodes to) and per input byte.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "proxy/net/h2_server_session.hpp"
#include "proxy/net/http1_server.hpp"
#include "tests/support/heap_meter.hpp"

namespace {

using namespace tessavo::proxy;
using namespace tessavo::proxy::net;

// A stream's kept list of 64 KiB as HTTP/2 counts it costs a few times that in strings and the vector
// holding them (a field of 33 counted bytes takes a 64-byte pair, twice over while the vector grows).
constexpr std::size_t kHeapPerStream = 512 * 1024;
constexpr std::size_t kHeapPerInputByte = 64;  // bodies, and the bytes answered
constexpr std::size_t kHeapFixed = 256 * 1024;

constexpr std::string_view kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

void require(bool condition) {
  if (!condition) __builtin_trap();
}

// How many HEADERS frames the bytes hold: each may open a stream.
std::size_t headers_frames(std::string_view bytes) {
  std::size_t count = 0;
  while (bytes.size() >= 9) {
    const auto* header = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t length = (std::size_t{header[0]} << 16) | (std::size_t{header[1]} << 8) | header[2];
    if (header[3] == 0x1) ++count;
    bytes.remove_prefix(std::min(bytes.size(), 9 + length));
  }
  return count;
}

std::size_t header_list_size(const HttpRequest& request) {
  std::size_t size = http2_field_size(7, request.method.size()) + http2_field_size(5, request.target.size()) +
                     http2_field_size(10, request.authority.size());
  for (const auto& [name, value] : request.headers) size += http2_field_size(name.size(), value.size());
  return size;
}

bool drain(Http2ServerSession& session) {
  // Bounded: the session has at most a fixed multiple of what it read to say.
  for (int round = 0; round < 100'000; ++round) {
    std::string out;
    if (!session.send(out, 64 * 1024).ok()) return false;
    if (out.empty()) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = data[0] % (bytes.size() + 1);
  tessavo::testing::HeapMeter meter;
  {
    std::vector<std::pair<std::int32_t, HttpRequest>> requests;
    Http2ServerSession session(
        [&](std::int32_t stream_id, HttpRequest request) {
          require(header_list_size(request) <= kMaxRequestHeaderBytes);
          requests.emplace_back(stream_id, std::move(request));
        },
        [](Http2ServerSession::Clock::time_point) {}, std::chrono::seconds(30));
    require(session.start().ok());
    auto answer_all = [&] {
      for (auto& [stream_id, request] : requests) {
        if (!session.has_stream(stream_id)) continue;
        HttpResponse response;
        response.headers = {{"content-type", "text/plain"}};
        response.body = request.body.substr(0, 16);
        session.respond(stream_id, std::move(response));
      }
      requests.clear();
      return drain(session);
    };
    const std::string first = std::string(kPreface) + std::string(bytes.substr(0, split));
    if (session.receive(first).ok() && answer_all() && session.receive(bytes.substr(split)).ok() &&
        answer_all()) {
      session.reset_late_bodies(Http2ServerSession::Clock::now() + std::chrono::hours(1));
      (void)drain(session);
    }
  }
  require(meter.peak() <= kHeapFixed + kHeapPerStream * headers_frames(bytes) + kHeapPerInputByte * size);
  return 0;
}
