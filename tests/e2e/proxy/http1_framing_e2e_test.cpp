// The HTTP/1.1 framing the proxy writes itself, both ways, with real curl clients (plain HTTP and
// intercepted HTTPS, HTTP/1.x and HTTP/2) against an origin that records the bytes it gets and reads
// them as a lenient server does: what reaches it carries one framing of the proxy's own, and what
// could be delimited two ways never passes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/unit/proxy_net/proxy_harness.hpp"
#include "tests/unit/proxy_net/proxy_test.hpp"
#include "tests/unit/proxy_net/recording_origin.hpp"

namespace tessavo::proxy::testing {
namespace {

struct ClientKind {
  const char* name;
  bool intercepted;  // HTTPS through CONNECT, else plain HTTP
  const char* flag;  // curl's protocol choice
};

const ClientKind kPlainHttp11{"plain_http11", false, "--http1.1"};
const ClientKind kPlainHttp10{"plain_http10", false, "--http1.0"};
const ClientKind kInterceptedHttp11{"intercepted_http11", true, "--http1.1"};
const ClientKind kInterceptedHttp2{"intercepted_http2", true, "--http2"};

bool is_http2(const ClientKind& client) {
  return std::string(client.flag) == "--http2";
}

struct Reply {
  std::string status;
  std::string head;  // HTTP/1.x only: the fields as the client got them
  std::string body;
};

// The framing fields of a head, lower-cased, one per line: what a reader delimits the body by.
std::string framing_fields(const std::string& head) {
  std::string out;
  std::istringstream lines(head);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto lower = to_lower_ascii(line);
    if (lower.starts_with("content-length:") || lower.starts_with("transfer-encoding:")) {
      if (!out.empty()) out += '\n';
      out += lower;
    }
  }
  return out;
}

class Http1FramingE2E : public ProxyTest {
 protected:
  std::uint16_t start() { return ProxyTest::start({{"debug", true}, {"safeMode", false}}); }

  static std::string url(const ClientKind& client, const RecordingOrigin& origin, const std::string& path) {
    return std::string(client.intercepted ? "https://localhost:" : "http://127.0.0.1:") +
           std::to_string(origin.port()) + path;
  }

  Reply fetch(std::uint16_t proxy_port, const ClientKind& client, const std::string& target,
              const std::vector<std::string>& extra) {
    tessavo::testing::TempDir dir;
    auto head = dir.path() / "head";
    auto body = dir.path() / "body";
    std::vector<std::string> args = {client.flag,   "-D", head.string(), "-o",
                                     body.string(), "-w", "%{http_code}"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(target);
    auto run = curl(proxy_port, args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::string seen_head = read_file(head);
    // Through a proxy curl writes the CONNECT answer's head first.
    if (auto last = seen_head.rfind("HTTP/"); last != std::string::npos) seen_head.erase(0, last);
    return Reply{run.out, is_http2(client) ? std::string() : seen_head, read_file(body)};
  }
};

// What one request shape gives: the client's status, and at the origin the one framing field and
// the body as framed (nothing reaches the origin for a refused request).
struct RequestOutcome {
  const char* status;
  const char* framing;
  const char* body;
};

struct RequestShape {
  const char* name;
  std::vector<std::string> curl_args;
  RequestOutcome http1;
  RequestOutcome http2;  // curl leaves Transfer-Encoding out over HTTP/2: the body has its length
};

const RequestOutcome kRefused{"400", "", ""};
const RequestOutcome kFiveBytes{"200", "content-length: 5", "hello"};

const std::vector<RequestShape>& request_shapes() {
  static const std::vector<RequestShape> shapes = {
      {"length", {"--data-binary", "hello"}, kFiveBytes, kFiveBytes},
      {"chunked",
       {"-H", "Transfer-Encoding: chunked", "--data-binary", "hello"},
       {"200", "transfer-encoding: chunked", "5\r\nhello\r\n0\r\n\r\n"},
       kFiveBytes},
      {"empty post",
       {"--data-binary", ""},
       {"200", "content-length: 0", ""},
       {"200", "content-length: 0", ""}},
      {"get", {}, {"200", "", ""}, {"200", "", ""}},
      // Empty list elements do not count: this is "chunked", and goes on as the proxy's own.
      {"chunked with a trailing comma",
       {"-H", "Transfer-Encoding: chunked,", "--data-binary", "hello"},
       {"200", "transfer-encoding: chunked", "5\r\nhello\r\n0\r\n\r\n"},
       kFiveBytes},
      {"gzip then chunked",
       {"-H", "Transfer-Encoding: gzip, chunked", "--data-binary", "hello"},
       kRefused,
       kFiveBytes},
      {"identity with a length",
       {"-H", "Transfer-Encoding: identity", "--data-binary", "hello"},
       kRefused,
       kFiveBytes},
      {"length then identity",
       {"-H", "Content-Length: 5", "-H", "Transfer-Encoding: identity", "--data-binary", "hello"},
       kRefused,
       kFiveBytes},
      {"chunked with a length",
       {"-H", "Transfer-Encoding: chunked", "-H", "Content-Length: 5", "--data-binary", "hello"},
       kRefused,
       kFiveBytes},
  };
  return shapes;
}

class RequestFraming : public Http1FramingE2E, public ::testing::WithParamInterface<ClientKind> {};

TEST_P(RequestFraming, OriginGetsTheProxysOwnFramingOrNothing) {
  const ClientKind& client = GetParam();
  RecordingOrigin origin(client.intercepted, *pki_);
  auto port = start();
  for (const auto& shape : request_shapes()) {
    SCOPED_TRACE(shape.name);
    const RequestOutcome& expected = is_http2(client) ? shape.http2 : shape.http1;
    auto before = origin.requests().size();
    auto reply = fetch(port, client, url(client, origin, "/upload"), shape.curl_args);
    EXPECT_EQ(reply.status, expected.status) << reply.body;
    auto seen = origin.requests();
    if (std::string(expected.status) != "200") {
      EXPECT_EQ(seen.size(), before) << seen.back().head;
      continue;
    }
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(framing_fields(seen.back().head), expected.framing) << seen.back().head;
    EXPECT_EQ(seen.back().body, expected.body);
  }
}

INSTANTIATE_TEST_SUITE_P(Clients, RequestFraming,
                         ::testing::Values(kPlainHttp11, kInterceptedHttp11, kInterceptedHttp2),
                         [](const auto& info) { return std::string(info.param.name); });

// What one answer of the origin gives the client: its status and, over HTTP/1.1 and HTTP/1.0, the one
// framing field; the body is "hello" when the status is 200.
struct AnswerShape {
  const char* name;
  std::string raw;
  bool head_request;
  const char* status;
  const char* http11_framing;
  const char* http10_framing;
};

const std::vector<AnswerShape>& answer_shapes() {
  static const std::vector<AnswerShape> shapes = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, "200", "content-length: 5",
       "content-length: 5"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhe\r\n3\r\nllo\r\n0\r\n\r\n",
       false, "200", "transfer-encoding: chunked", "content-length: 5"},
      {"until close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nhello", false, "200", "content-length: 5",
       "content-length: 5"},
      {"chunked with a trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\nX-Trailer: late\r\n\r\n",
       false, "200", "transfer-encoding: chunked", "content-length: 5"},
      {"head", "HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n", true, "200", "content-length: 1234",
       "content-length: 1234"},
      {"chunked with a trailing comma",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked,\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false, "200",
       "transfer-encoding: chunked", "content-length: 5"},
      {"identity with a length",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\nContent-Length: 5\r\n\r\nhello", false, "502", "",
       ""},
      {"gzip until close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nConnection: close\r\n\r\nhello",
       false, "502", "", ""},
      {"length then chunked",
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       false, "502", "", ""},
      {"a head past the limit",
       "HTTP/1.1 200 OK\r\nX-Big: " + std::string(70 * 1024, 'a') + "\r\nContent-Length: 5\r\n\r\nhello",
       false, "502", "", ""},
  };
  return shapes;
}

class AnswerFraming : public Http1FramingE2E, public ::testing::WithParamInterface<ClientKind> {};

TEST_P(AnswerFraming, ClientGetsTheProxysOwnFramingOrBadGateway) {
  const ClientKind& client = GetParam();
  // The origin answers /answer/N with the N-th shape.
  RecordingOrigin origin(client.intercepted, *pki_, [](const SeenRequest& seen) {
    return answer_shapes().at(std::stoul(seen.target.substr(seen.target.rfind('/') + 1))).raw;
  });
  auto port = start();
  for (std::size_t i = 0; i < answer_shapes().size(); ++i) {
    const auto& shape = answer_shapes()[i];
    SCOPED_TRACE(shape.name);
    std::vector<std::string> extra;
    if (shape.head_request) extra.push_back("-I");
    auto reply = fetch(port, client, url(client, origin, "/answer/" + std::to_string(i)), extra);
    EXPECT_EQ(reply.status, shape.status);
    if (std::string(shape.status) != "200") {
      EXPECT_TRUE(reply.body.starts_with("Bad Gateway: ")) << reply.body;
      continue;
    }
    if (!shape.head_request) {
      EXPECT_EQ(reply.body, "hello");  // curl -I writes the head where the body would go
    }
    if (is_http2(client)) continue;
    const bool http10 = std::string(client.flag) == "--http1.0";
    EXPECT_EQ(framing_fields(reply.head), http10 ? shape.http10_framing : shape.http11_framing) << reply.head;
    EXPECT_EQ(to_lower_ascii(reply.head).find("x-trailer"), std::string::npos) << reply.head;
  }
}

INSTANTIATE_TEST_SUITE_P(Clients, AnswerFraming,
                         ::testing::Values(kPlainHttp11, kPlainHttp10, kInterceptedHttp11, kInterceptedHttp2),
                         [](const auto& info) { return std::string(info.param.name); });

// Request smuggling over a pooled upstream connection: a chunked body under
// "Transfer-Encoding: chunked," that reads as the head of another request to an origin that does not
// take that value for chunked, then a second client's request on the same upstream connection, which
// that head would swallow, cookie and all.
class PooledSmuggling : public Http1FramingE2E, public ::testing::WithParamInterface<ClientKind> {};

TEST_P(PooledSmuggling, SecondClientsRequestReachesTheOriginAsItsOwn) {
  const ClientKind& client = GetParam();
  RecordingOrigin origin(client.intercepted, *pki_);
  harness_.one_loop();
  auto port = start();
  const std::string smuggled = "GET /smuggled HTTP/1.1\r\nX-Swallow: ";
  auto attack = fetch(port, client, url(client, origin, "/attacker"),
                      {"-H", "Transfer-Encoding: chunked,", "--data-binary", smuggled});
  EXPECT_EQ(attack.body, "origin served /attacker");
  auto victim = fetch(port, client, url(client, origin, "/victim"), {"-H", "Cookie: session=victim"});
  EXPECT_EQ(victim.body, "origin served /victim");
  // The smuggled text reached the origin as the first request's body, in the proxy's own chunk.
  auto seen = origin.requests();
  ASSERT_EQ(seen.size(), 2u) << origin.bytes();
  EXPECT_EQ(seen[0].target, "/attacker");
  EXPECT_EQ(framing_fields(seen[0].head), "transfer-encoding: chunked") << seen[0].head;
  EXPECT_EQ(seen[0].body, "23\r\n" + smuggled + "\r\n0\r\n\r\n");
  EXPECT_EQ(seen[1].target, "/victim");
  EXPECT_NE(seen[1].head.find("\r\nCookie: session=victim\r\n"), std::string::npos) << seen[1].head;
}

INSTANTIATE_TEST_SUITE_P(Clients, PooledSmuggling, ::testing::Values(kPlainHttp11, kInterceptedHttp11),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessavo::proxy::testing
