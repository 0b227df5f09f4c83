// The listener with raw loopback clients: CONNECT answers, tunnels, origin-form and garbage.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/loopback_server.hpp"
#include "tests/unit/proxy_net/proxy_harness.hpp"
#include "tests/unit/proxy_net/proxy_test.hpp"

namespace tessavo::proxy::testing {
namespace {

class Listener : public ProxyTest {
 protected:
  // Sends bytes (then optionally half-closes) and reads until the proxy closes, bounded.
  std::string exchange(std::uint16_t port, const std::string& bytes, bool half_close = true,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    int fd = connect_loopback(port);
    EXPECT_GE(fd, 0);
    if (fd < 0) return {};
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (half_close) ::shutdown(fd, SHUT_WR);
    auto seen = read_until_closed_or(fd, limit);
    ::close(fd);
    return seen;
  }
};

TEST_F(Listener, ConnectWithoutAuthorityIsABadRequest) {
  auto port = start({{"bypass", true}});
  auto answer = exchange(port, "CONNECT /nothing HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\nBad Request: missing host")) << answer;
  // With a body, too; the connection then serves its next request.
  answer =
      exchange(port, "CONNECT /nothing HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcCONNECT / HTTP/1.1\r\n\r\n");
  EXPECT_NE(answer.find("Bad Request: missing host"), answer.rfind("Bad Request: missing host")) << answer;
}

TEST_F(Listener, TunnelRelaysEarlyBytesAndHalfCloses) {
  // The target reads everything up to the client's end, then answers and closes.
  tessavo::testing::LoopbackServer target([](int fd) {
    std::string seen;
    char buffer[1024];
    for (int i = 0; i < 100; ++i) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      seen.append(buffer, static_cast<std::size_t>(n));
    }
    tessavo::testing::send_text(fd, "got:" + seen);
  });
  auto port = start({{"bypass", true}});
  std::string authority = "127.0.0.1:" + std::to_string(target.port());
  auto answer =
      exchange(port, "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\nearly bytes");
  EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\n\r\ngot:early bytes");
}

TEST_F(Listener, TunnelToAClosedPortClosesAfterItsAnswer) {
  std::uint16_t closed_port = 0;
  {
    tessavo::testing::LoopbackServer gone([](int) {});
    closed_port = gone.port();
  }
  auto port = start({{"bypass", true}});
  std::string authority = "127.0.0.1:" + std::to_string(closed_port);
  ::testing::internal::CaptureStderr();
  auto answer = exchange(port, "CONNECT " + authority + " HTTP/1.1\r\n\r\n", false);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\n\r\n");
  EXPECT_NE(err.find("Tunnel connect error for " + authority + ": Connection refused\n"), std::string::npos)
      << err;
}

TEST_F(Listener, OriginFormAndGarbageEndTheConnectionWithoutAnswer) {
  auto port = start({{"safeMode", true}});
  ::testing::internal::CaptureStderr();
  auto origin = exchange(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  auto garbage = exchange(port, "\x16\x03\x01 definitely not http\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(harness_.slot().deliver_reports(std::chrono::seconds(10)));  // request lines go out batched
  auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(origin, "");
  EXPECT_EQ(garbage, "");
  EXPECT_NE(err.find("[proxy] GET /\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Error: "), std::string::npos) << err;
  EXPECT_TRUE(harness_.entries().empty());
}

}  // namespace
}  // namespace tessavo::proxy::testing

namespace tessavo::proxy::testing {
namespace {

TEST_F(Listener, ClientWaitingToSendItsBodyIsToldToContinue) {
  auto port = start({{"safeMode", true}});
  int fd = connect_loopback(port);
  ASSERT_GE(fd, 0);
  std::string head =
      "POST http://127.0.0.1:9/ HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Length: "
      "4\r\n\r\n";
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  auto answer = read_until_closed_or(fd, std::chrono::seconds(2), 25);
  ::close(fd);
  EXPECT_EQ(answer, "HTTP/1.1 100 Continue\r\n\r\n");
}

}  // namespace
}  // namespace tessavo::proxy::testing
