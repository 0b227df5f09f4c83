#include "src/host/online_check.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/loopback_server.hpp"

namespace tessavo::host {
namespace {
using tessavo::testing::LoopbackServer;
using tessavo::testing::read_request_head;
using tessavo::testing::send_text;

Probe local(const LoopbackServer& server, const char* path = "/generate_204") {
  return Probe{"127.0.0.1", path, server.port()};
}

ProbeLimits quick() {
  ProbeLimits limits;
  limits.read_deadline = std::chrono::milliseconds(300);
  return limits;
}

TEST(OnlineProbe, AnswersByTheHttpVersionOfTheResponse) {
  struct Case {
    const char* name;
    std::string response;
    bool online;
  };
  const Case cases[] = {
      {"204", "HTTP/1.1 204 No Content\r\n\r\n", true},
      {"a redirect counts", "HTTP/1.1 302 Found\r\nLocation: http://portal/\r\n\r\n", true},
      {"an error status counts", "HTTP/1.1 500 Internal Server Error\r\n\r\n", true},
      {"HTTP/1.0 only", "HTTP/1.0 200 OK\r\n\r\nbody", false},
      {"not HTTP", "hello", false},
  };
  for (const auto& c : cases) {
    LoopbackServer server([&](int fd) {
      read_request_head(fd);
      send_text(fd, c.response);
    });
    EXPECT_EQ(run_probe(local(server), quick()), c.online) << c.name;
  }
}

TEST(OnlineProbe, SendsThePathAndHost) {
  std::string seen;
  LoopbackServer server([&](int fd) {
    char buffer[1024];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) seen.assign(buffer, static_cast<std::size_t>(n));
    send_text(fd, "HTTP/1.1 200 OK\r\n\r\n");
  });
  ASSERT_TRUE(run_probe(local(server, "/hotspot-detect.html"), quick()));
  EXPECT_EQ(seen, "GET /hotspot-detect.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

TEST(OnlineCheck, ASilentServerTimesOutAndTheNextProbeRuns) {
  LoopbackServer silent([](int fd) {
    read_request_head(fd);
    // Neither answers nor closes until the probe's deadline has passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  });
  LoopbackServer answering([](int fd) {
    read_request_head(fd);
    send_text(fd, "HTTP/1.1 204 No Content\r\n\r\n");
  });
  EXPECT_TRUE(check_online({local(silent), local(answering)}, quick()));
  EXPECT_EQ(silent.accepted(), 1);
  EXPECT_EQ(answering.accepted(), 1);
}

TEST(OnlineCheck, StopsAtTheFirstSuccessAndFailsWhenAllFail) {
  LoopbackServer first([](int fd) {
    read_request_head(fd);
    send_text(fd, "HTTP/1.1 200 OK\r\n\r\n");
  });
  LoopbackServer second([](int fd) { send_text(fd, "HTTP/1.1 200 OK\r\n\r\n"); });
  EXPECT_TRUE(check_online({local(first), local(second)}, quick()));
  EXPECT_EQ(second.accepted(), 0);

  // A closed port (refused) and a name that does not resolve both fail.
  std::uint16_t closed_port;
  {
    LoopbackServer gone([](int) {});
    closed_port = gone.port();
  }
  EXPECT_FALSE(check_online({{"127.0.0.1", "/", closed_port}, {"no-such-host.invalid", "/", 80}}, quick()));
}

TEST(OnlineCheck, TheDefaultProbesAreTheFivePublicEndpoints) {
  auto probes = default_probes();
  ASSERT_EQ(probes.size(), 5u);
  EXPECT_EQ(probes[0].host, "1.1.1.1");
  EXPECT_EQ(probes[0].path, "/cdn-cgi/trace");
  const char* paths[] = {"/cdn-cgi/trace", "/generate_204", "/hotspot-detect.html", "/canonical.html",
                         "/connecttest.txt"};
  for (std::size_t i = 0; i < probes.size(); ++i) {
    EXPECT_EQ(probes[i].path, paths[i]);
    EXPECT_EQ(probes[i].port, 80);
  }
}

}  // namespace
}  // namespace tessavo::host
