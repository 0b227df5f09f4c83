#pragma once
// The proxy's client towards upstream servers: plain TCP for http, TLS for https with ALPN "h2" and
// "http/1.1" (HTTP/2 when the server picks it), certificates verified against the system's trust
// store (plus roots added for tests or by settings). Connections are pooled per host, port and
// protocol (one shared HTTP/2 connection, several idle HTTP/1.1 ones) and closed after idling.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "proxy/http_message.hpp"

namespace tessavo::proxy {

struct UpstreamOptions {
  bool use_system_trust_store = true;
  std::vector<std::filesystem::path> extra_roots;  // PEM files of further trusted roots
  std::chrono::seconds idle_timeout{90};
};

// Where one request goes: scheme "http" or "https", host without brackets, port.
struct UpstreamTarget {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  std::string path_and_query;
};

class UpstreamClient {
 public:
  // single_threaded: the executor runs its work on one thread only (an event loop whose requests all
  // come from that loop), so connections need no strand of their own.
  static Result<std::shared_ptr<UpstreamClient>> create(boost::asio::any_io_executor executor,
                                                        UpstreamOptions options,
                                                        bool single_threaded = false);
  virtual ~UpstreamClient() = default;

  // Sends the request (method, version, headers and body as given; a Host header only when it has
  // none; over HTTP/1.1 framing of the proxy's own) and reads the whole response. The head must
  // arrive within head_timeout ("upstream timeout"); the body within body_timeout when one is given
  // ("response body timeout"). An HTTP/1.1 answer whose framing is refused (http1_framing.hpp) is not
  // read on: the response is then a 502 of the proxy's own that says why.
  virtual boost::asio::awaitable<Result<HttpResponse>> exchange(
      UpstreamTarget target, HttpRequest request, std::chrono::nanoseconds head_timeout,
      std::optional<std::chrono::nanoseconds> body_timeout) = 0;
};

}  // namespace tessavo::proxy
