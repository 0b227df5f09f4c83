#pragma once
// An HTTP/1.1 origin (plain or TLS) on 127.0.0.1 that records the bytes it receives and reads
// requests as a lenient server does: a body is chunked only under "Transfer-Encoding: chunked" as the
// whole value, else as long as Content-Length says, else empty. So bytes that a proxy passes on with
// framing of two readings show as the requests this origin made of them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/unit/proxy_net/proxy_harness.hpp"

namespace tessavo::proxy::testing {

struct SeenRequest {
  std::string target;
  std::string head;  // request line and fields as received
  std::string body;  // as framed on the wire
};

class RecordingOrigin {
 public:
  // The raw answer to one request; by default "origin served <target>" with its length.
  using Answer = std::function<std::string(const SeenRequest&)>;
  RecordingOrigin(bool tls, const TestPki& pki, Answer answer = {});
  ~RecordingOrigin();
  RecordingOrigin(const RecordingOrigin&) = delete;
  RecordingOrigin& operator=(const RecordingOrigin&) = delete;

  std::uint16_t port() const { return port_; }
  std::string bytes() const;  // everything received, on every connection
  std::vector<SeenRequest> requests() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace tessavo::proxy::testing
