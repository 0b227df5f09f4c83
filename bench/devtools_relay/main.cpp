// Runs a headless Chromium, puts the DevTools relay in front of it and measures, side by side with a
// direct connection to the same page: the median round trip of a tiny Runtime.evaluate (the relay's
// added latency) and the time to fetch a 10 MiB string by value (the relay's large-message throughput).
// Usage: devtools_relay_bench [round trips, default 3000] [large fetches, default 15]
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/runtime.hpp"
#include "devtools/proxy_listener.hpp"
#include "tests/support/headless_chromium.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

std::uint16_t free_port() {
  asio::io_context io;
  tcp::acceptor probe(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return probe.local_endpoint().port();
}

// A blocking DevTools client: one call at a time, replies matched by id.
class CdpClient {
 public:
  CdpClient(asio::io_context& io, std::uint16_t port, const std::string& path) : ws_(io) {
    ws_.next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    // A stalled peer ends the run instead of hanging it.
    timeval limit{30, 0};
    ::setsockopt(ws_.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ws_.read_message_max(64ull * 1024 * 1024);
    ws_.handshake("127.0.0.1:" + std::to_string(port), path);
    ws_.text(true);
  }

  // Sends the call and reads up to its reply; answers the reply's size in bytes.
  std::size_t call(const std::string& method, const tessavo::Json& params) {
    const int id = ++next_id_;
    ws_.write(asio::buffer(tessavo::Json{{"id", id}, {"method", method}, {"params", params}}.dump()));
    for (int i = 0; i < 1000; ++i) {
      buffer_.consume(buffer_.size());
      ws_.read(buffer_);
      const std::string_view text(static_cast<const char*>(buffer_.data().data()), buffer_.size());
      // Replies start with their id; events (none are enabled here) would not.
      if (text.rfind("{\"id\":" + std::to_string(id) + ",", 0) == 0) return text.size();
    }
    throw std::runtime_error("no reply to " + method);
  }

 private:
  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buffer_;
  int next_id_ = 0;
};

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

double micros_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int round_trips = argc > 1 ? std::max(10, std::atoi(argv[1])) : 3000;
  const int large_fetches = argc > 2 ? std::max(3, std::atoi(argv[2])) : 15;
  auto binary = tessavo::testing::HeadlessChromium::binary();
  if (!binary) {
    std::fprintf(stderr, "chromium is not installed\n");
    return 2;
  }
  tessavo::testing::HeadlessChromium chromium(*binary, free_port());
  if (!chromium.ready()) {
    std::fprintf(stderr, "chromium did not open its DevTools port\n");
    return 1;
  }
  auto listed = tessavo::parse_json(chromium.http_get("/json/list").value_or("[]"));
  std::string page;
  if (listed.ok()) {
    for (const auto& target : listed.value()) {
      if (target.value("type", "") == "page") page = "/devtools/page/" + target.value("id", "");
    }
  }
  if (page.empty()) {
    std::fprintf(stderr, "chromium lists no page\n");
    return 1;
  }

  tessavo::Runtime runtime(2);
  const std::uint16_t proxy_port = free_port();
  auto listener = tessavo::devtools::DevToolsProxyListener::start(
      runtime.executor(), proxy_port, tessavo::devtools::RelayOptions{chromium.port()});
  if (!listener.ok()) {
    std::fprintf(stderr, "relay: %s\n", listener.error().c_str());
    return 1;
  }

  asio::io_context io;
  CdpClient direct(io, chromium.port(), page);
  CdpClient relayed(io, proxy_port, page);
  const tessavo::Json tiny{{"expression", "1"}};
  for (int i = 0; i < 200; ++i) {  // warm-up
    direct.call("Runtime.evaluate", tiny);
    relayed.call("Runtime.evaluate", tiny);
  }
  // Interleaved, so that both paths share whatever else the machine is doing.
  std::vector<double> direct_us, relayed_us;
  for (int i = 0; i < round_trips; ++i) {
    auto start = Clock::now();
    direct.call("Runtime.evaluate", tiny);
    direct_us.push_back(micros_since(start));
    start = Clock::now();
    relayed.call("Runtime.evaluate", tiny);
    relayed_us.push_back(micros_since(start));
  }
  std::printf("round trip (Runtime.evaluate \"1\", %d each)\n", round_trips);
  std::printf("  direct   p50 %8.1f us   p90 %8.1f us\n", percentile(direct_us, 0.5),
              percentile(direct_us, 0.9));
  std::printf("  relayed  p50 %8.1f us   p90 %8.1f us\n", percentile(relayed_us, 0.5),
              percentile(relayed_us, 0.9));
  std::printf("  added by the relay at p50: %.1f us\n",
              percentile(relayed_us, 0.5) - percentile(direct_us, 0.5));

  const tessavo::Json large{{"expression", "\"x\".repeat(10*1024*1024)"}, {"returnByValue", true}};
  std::size_t reply_bytes = direct.call("Runtime.evaluate", large);
  relayed.call("Runtime.evaluate", large);
  std::vector<double> direct_large_us, relayed_large_us;
  for (int i = 0; i < large_fetches; ++i) {
    auto start = Clock::now();
    reply_bytes = direct.call("Runtime.evaluate", large);
    direct_large_us.push_back(micros_since(start));
    start = Clock::now();
    relayed.call("Runtime.evaluate", large);
    relayed_large_us.push_back(micros_since(start));
  }
  const double direct_mb_s = static_cast<double>(reply_bytes) / percentile(direct_large_us, 0.5);
  const double relayed_mb_s = static_cast<double>(reply_bytes) / percentile(relayed_large_us, 0.5);
  std::printf("10 MiB string by value (%zu-byte reply, %d each, medians)\n", reply_bytes, large_fetches);
  std::printf("  direct   %8.1f ms   %7.1f MB/s\n", percentile(direct_large_us, 0.5) / 1000, direct_mb_s);
  std::printf("  relayed  %8.1f ms   %7.1f MB/s\n", percentile(relayed_large_us, 0.5) / 1000, relayed_mb_s);
  std::printf("  relayed throughput: %.0f %% of direct\n", 100 * relayed_mb_s / direct_mb_s);
  return 0;
}
