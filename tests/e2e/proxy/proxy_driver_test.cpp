// The standalone driver as tests and benchmarks use it: entries as JSON lines on standard output,
// a clean exit on SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/unit/proxy_net/proxy_harness.hpp"

extern char** environ;

namespace tessavo::proxy::testing {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return probe.local_endpoint().port();
}

// Waits up to `limit` for the child; its exit status, or -1 when it is still running.
int wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

TEST(ProxyDriver, PrintsEntriesAsJsonLinesAndStopsOnSigterm) {
  TestPki pki;
  TestUpstream upstream(true, &pki);
  auto key_file = pki.dir.write("proxy-ca.key", pki.proxy_ca.key_pem);
  auto out_file = pki.dir.path() / "out.jsonl";
  auto err_file = pki.dir.path() / "err.log";
  auto port = std::to_string(free_port());

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args = {PROXY_DRIVER_PATH,
                                   "--port",
                                   port,
                                   "--ca-cert",
                                   pki.proxy_ca_file.string(),
                                   "--ca-key",
                                   key_file.string(),
                                   "--upstream-ca",
                                   pki.upstream_ca_file.string()};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Bounded wait for the listener.
  for (int i = 0; i < 100 && read_file(err_file).find("listening on port") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto run = run_curl({"-sS", "--max-time", "20", "--proxy", "http://127.0.0.1:" + port, "--cacert",
                       pki.proxy_ca_file.string(), "--http2",
                       "https://localhost:" + std::to_string(upstream.port()) + "/echo/driver?x=1"});
  EXPECT_EQ(run.exit_code, 0) << run.err << read_file(err_file);

  std::string out;
  for (int i = 0; i < 100 && out.find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    out = read_file(out_file);
  }
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(wait_exit(pid, std::chrono::seconds(3)), 0);

  std::istringstream lines(out);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    auto entry = parse_json(line);
    ASSERT_TRUE(entry.ok()) << line;
    EXPECT_EQ(entry.value()["request"]["url"], "https://localhost/echo/driver?x=1");
  }
  EXPECT_EQ(count, 1) << out;
  EXPECT_NE(read_file(err_file).find("[proxy:hit] GET https://localhost/echo/driver?x=1"), std::string::npos);
}

}  // namespace
}  // namespace tessavo::proxy::testing
