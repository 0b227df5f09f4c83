// The standalone driver as tests and benchmarks use it: entries as JSON lines on standard output,
// a clean exit on SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/support/crafted_bodies.hpp"
#include "tests/unit/proxy_net/proxy_harness.hpp"
#include "tests/unit/proxy_net/raw_h2.hpp"

extern char** environ;

namespace tessavo::proxy::testing {
namespace {

using tessavo::testing::empty_bundles;
using tessavo::testing::nested_empty_arrays;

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

// What the driver prints of its entries while a load runs: read from a pipe as they come, counted,
// the first kept. Entries of a long load would fill a file far beyond what a test needs.
class EntryTally {
 public:
  // Reads `fd` (and closes it) until the driver's end closes the pipe.
  explicit EntryTally(int fd) : fd_(fd), reader_([this] { read(); }) {}
  ~EntryTally() {
    reader_.join();
    ::close(fd_);
  }

  // The count once it reaches `count`, or what it is after 20 s.
  std::size_t wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return lines_ >= count || ended_; });
    return lines_;
  }
  std::string first() {
    std::lock_guard lock(mutex_);
    return first_;
  }

 private:
  void read() {
    std::array<char, 1 << 16> chunk;
    for (;;) {
      const ssize_t got = ::read(fd_, chunk.data(), chunk.size());
      if (got < 0 && errno == EINTR) continue;
      std::lock_guard lock(mutex_);
      if (got <= 0) {
        ended_ = true;
        changed_.notify_all();
        return;
      }
      std::string_view piece(chunk.data(), static_cast<std::size_t>(got));
      if (lines_ == 0) first_.append(piece.substr(0, piece.find('\n')));
      lines_ += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
      changed_.notify_all();
    }
  }

  int fd_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t lines_ = 0;
  bool ended_ = false;
  std::string first_;
  std::thread reader_;
};

// The driver as a child process, its standard output and error in files (or its entries tallied from
// a pipe); stopped with SIGTERM.
class DriverProcess {
 public:
  enum class Entries { in_file, tallied };

  // `threads` 0: one event loop per core, as the program has.
  explicit DriverProcess(TestPki& pki, Entries entries = Entries::in_file, int threads = 0)
      : out_file_(pki.dir.path() / "out.jsonl"), err_file_(pki.dir.path() / "err.log") {
    auto key_file = pki.dir.write("proxy-ca.key", pki.proxy_ca.key_pem);
    port_ = std::to_string(free_port());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_ends[2] = {-1, -1};
    if (entries == Entries::tallied && ::pipe2(pipe_ends, O_CLOEXEC) == 0) {
      posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, out_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, 2, err_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args = {PROXY_DRIVER_PATH,
                                     "--port",
                                     port_,
                                     "--ca-cert",
                                     pki.proxy_ca_file.string(),
                                     "--ca-key",
                                     key_file.string(),
                                     "--upstream-ca",
                                     pki.upstream_ca_file.string()};
    if (threads > 0) args.insert(args.end(), {"--threads", std::to_string(threads)});
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    spawned_ = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_ends[1] >= 0) {
      ::close(pipe_ends[1]);  // the driver holds the writing end now
      tally_.emplace(pipe_ends[0]);
    }
    // Bounded wait for the listener.
    for (int i = 0; spawned_ && i < 100 && errors().find("listening on port") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~DriverProcess() {
    if (spawned_ && !stopped_) {
      ::kill(pid_, SIGKILL);
      wait_exit(pid_, std::chrono::seconds(3));
    }
    tally_.reset();  // the pipe is closed now
  }

  bool spawned() const { return spawned_; }
  pid_t pid() const { return pid_; }
  std::string proxy() const { return "http://127.0.0.1:" + port_; }
  std::uint16_t port() const { return static_cast<std::uint16_t>(std::stoi(port_)); }
  std::string errors() const { return read_file(err_file_); }
  // Entries::tallied only.
  EntryTally& tally() { return *tally_; }

  // The entries printed so far, waiting (bounded) for at least `count` whole lines.
  std::vector<Json> wait_for_entries(std::size_t count) const {
    std::vector<Json> entries;
    for (int i = 0; i < 500 && entries.size() < count; ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      entries.clear();
      std::istringstream lines(read_file(out_file_));
      for (std::string line; std::getline(lines, line) && !lines.eof();) {
        auto entry = parse_json(line);
        EXPECT_TRUE(entry.ok()) << line.substr(0, 200);
        if (entry.ok()) entries.push_back(std::move(entry).value());
      }
    }
    return entries;
  }

  // SIGTERM, then its exit status (-1 when it did not end within 3 s).
  int stop() {
    stopped_ = true;
    if (::kill(pid_, SIGTERM) != 0) return -1;
    return wait_exit(pid_, std::chrono::seconds(3));
  }

 private:
  std::filesystem::path out_file_;
  std::filesystem::path err_file_;
  std::string port_;
  pid_t pid_ = 0;
  bool spawned_ = false;
  bool stopped_ = false;
  std::optional<EntryTally> tally_;
};

TEST(ProxyDriver, PrintsEntriesAsJsonLinesAndStopsOnSigterm) {
  TestPki pki;
  TestUpstream upstream(true, &pki);
  DriverProcess driver(pki);
  ASSERT_TRUE(driver.spawned());
  auto run =
      run_curl({"-sS", "--max-time", "20", "--proxy", driver.proxy(), "--cacert", pki.proxy_ca_file.string(),
                "--http2", "https://localhost:" + std::to_string(upstream.port()) + "/echo/driver?x=1"});
  EXPECT_EQ(run.exit_code, 0) << run.err << driver.errors();

  auto entries = driver.wait_for_entries(1);
  EXPECT_EQ(driver.stop(), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["request"]["url"], "https://localhost/echo/driver?x=1");
  EXPECT_NE(driver.errors().find("[proxy:hit] GET https://localhost/echo/driver?x=1"), std::string::npos);
}

// Peak resident size of a process, from /proc (VmHWM, in kB).
std::size_t peak_rss_bytes(pid_t pid) {
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// Bodies crafted to grow the proxy by gigabytes (a few kilobytes of gzip that expand to millions of
// empty bundles or nested empty arrays) pass through unchanged; the entry records each as a body
// that does not decode, with the reason, and the proxy stays small.
// For drivers started after it. The sanitizer keeps 256 MiB of freed memory by default; a small
// quarantine leaves the peak resident size to what the proxy itself holds.
void use_small_sanitizer_quarantine() {
#ifdef __SANITIZE_ADDRESS__
  const char* inherited = std::getenv("ASAN_OPTIONS");
  const std::string options = std::string(inherited ? inherited : "") + ":quarantine_size_mb=16";
  ASSERT_EQ(::setenv("ASAN_OPTIONS", options.c_str(), 1), 0);
#endif
}

// Should a budget fail, the proxy dies at 4 GiB of address space instead of taking the machine.
// AddressSanitizer has already reserved terabytes of address space for its shadow, so under it the
// peak resident size that the tests check is the only guard.
void cap_address_space([[maybe_unused]] pid_t pid) {
#ifndef __SANITIZE_ADDRESS__
  const rlimit cap{4ull << 30, 4ull << 30};
  ASSERT_EQ(::prlimit(pid, RLIMIT_AS, &cap, nullptr), 0);
#endif
}

TEST(ProxyDriver, CraftedBodiesPassUnchangedAndTheEntrySaysWhyTheyAreNotDecoded) {
  use_small_sanitizer_quarantine();
  TestPki pki;
  TestUpstream upstream(true, &pki);
  DriverProcess driver(pki);
  ASSERT_TRUE(driver.spawned());
  cap_address_space(driver.pid());

  struct Case {
    const char* path;
    const char* encoding;
    std::string body;
    const char* content_type;
    const char* format;
    const char* reason;
  };
  const Case cases[] = {
      // 9.7 KB of gzip holding five million empty bundles.
      {"/echo/bundle-bomb", "gzip", encode_body("gzip", empty_bundles(5'000'000)), "application/x-protobuf",
       "protobuf", "not decoded: the gzip body decodes to more than "},
      // 63 MiB of nested empty arrays in about 64 KB of gzip.
      {"/echo/array-bomb", "gzip", encode_body("gzip", nested_empty_arrays(21'000'000)), "application/json",
       "json", "not decoded: the gzip body decodes to more than "},
      // Within what gzip may decode to (1 MiB), past what the decoded records may take.
      {"/echo/bundles", "gzip", encode_body("gzip", empty_bundles(500'000)), "application/x-protobuf",
       "protobuf", "not decoded: the measurement batch needs more than 8388608 bytes of records"},
      // As it came, so that its text is within what it may keep, and its parse would be.
      {"/echo/arrays", "", nested_empty_arrays(300'000), "application/json", "json",
       "not decoded: the JSON body holds more than 250000 values"},
  };
  const std::string base = "https://localhost:" + std::to_string(upstream.port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    tessavo::testing::TempDir dir;
    auto upload = dir.write("body.gz", c.body);
    auto answer = dir.path() / "answer";
    auto run =
        run_curl({"-sS", "--max-time", "20", "--proxy", driver.proxy(), "--cacert",
                  pki.proxy_ca_file.string(), "--http2", "-H", std::string("Content-Encoding: ") + c.encoding,
                  "-H", std::string("Content-Type: ") + c.content_type, "--data-binary",
                  "@" + upload.string(), "-o", answer.string(), base + c.path});
    ASSERT_EQ(run.exit_code, 0) << run.err << driver.errors();
    EXPECT_TRUE(read_file(answer) == c.body);
  }

  auto entries = driver.wait_for_entries(std::size(cases));
  ASSERT_EQ(entries.size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto entry = std::find_if(entries.begin(), entries.end(), [&](const Json& e) {
      return e["request"]["url"] == "https://localhost" + std::string(c.path);
    });
    ASSERT_NE(entry, entries.end());
    const Json& post = (*entry)["request"]["postData"];
    EXPECT_EQ(post["_format"], c.format);
    EXPECT_EQ(post.value("_encoding", ""), c.encoding);
    EXPECT_EQ(post.value("comment", "").rfind(c.reason, 0), 0u) << post.value("comment", "");
    EXPECT_FALSE(entry->contains("_payload"));
    EXPECT_EQ((*entry)["request"]["bodySize"], c.body.size());
  }
  // Far below the gigabytes these bodies took when they were decoded whole.
  EXPECT_LT(peak_rss_bytes(driver.pid()), 256u << 20);
  EXPECT_EQ(driver.stop(), 0);
}

// Posts of 1 KB of gzip that decodes to a megabyte of zeros (2,000 of them once took the proxy from
// 16 MB to 4 GB): each entry keeps text in proportion to the kilobyte and says it was cut, so more
// of them do not grow the proxy. Then answers of 3 MB, each kept whole: once the entry buffer holds
// its bytes' worth, more do not grow it either, far below its 10,000 entries. Growth is measured
// after a warm-up of the same requests; one event loop, so that what the allocator keeps for each
// loop's thread does not hide what the proxy holds.
TEST(ProxyDriver, CapturesKeepInProportionToWhatArrived) {
  use_small_sanitizer_quarantine();
  TestPki pki;
  TestUpstream upstream(true, &pki);
  DriverProcess driver(pki, DriverProcess::Entries::tallied, 1);
  ASSERT_TRUE(driver.spawned());
  cap_address_space(driver.pid());

  tessavo::testing::TempDir dir;
  const std::string body = encode_body("gzip", std::string(1 << 20, '\0'));
  auto upload = dir.write("body.gz", body);
  const std::string base = "https://localhost:" + std::to_string(upstream.port());
  int requests = 0;
  // One run of curl: `count` requests over one connection, answers written to nowhere.
  auto send = [&](const std::string& path, int count, const std::vector<std::string>& extra) {
    std::string list;
    for (int i = 0; i < count; ++i) list += "url = \"" + base + path + "\"\noutput = \"/dev/null\"\n";
    std::vector<std::string> args = {"-sS", "--max-time", "25", "--proxy", driver.proxy(), "--http2"};
    args.insert(args.end(), {"--cacert", pki.proxy_ca_file.string(), "-K", dir.write("urls", list).string()});
    args.insert(args.end(), extra.begin(), extra.end());
    auto ran = run_curl(args);
    EXPECT_EQ(ran.exit_code, 0) << ran.err << driver.errors();
    requests += count;
    return ran.exit_code == 0;
  };
  auto grown_since = [&](std::size_t peak) { return (peak_rss_bytes(driver.pid()) - peak) >> 20; };
  const std::vector<std::string> gzip_post = {"-H", "Content-Encoding: gzip", "--data-binary",
                                              "@" + upload.string()};

  ASSERT_TRUE(send("/echo/kept", 25, gzip_post));
  const std::size_t posts_warm = peak_rss_bytes(driver.pid());
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(send("/echo/kept", 25, gzip_post));
    ASSERT_LT(grown_since(posts_warm), 48u) << "MiB after " << requests << " requests";
  }
  ASSERT_TRUE(send("/bytes/3000000", 25, {}));
  const std::size_t buffer_full = peak_rss_bytes(driver.pid());
  ASSERT_TRUE(send("/bytes/3000000", 20, {}));
  EXPECT_LT(grown_since(buffer_full), 32u) << "MiB after " << requests << " requests";
  EXPECT_EQ(driver.tally().wait_for(requests), static_cast<std::size_t>(requests));

  // What went out for a post is its entry as kept: the zeros cut at six bytes each ("\u0000").
  const std::size_t kept = 200 * body.size() + 4096;
  const std::string line = driver.tally().first();
  EXPECT_LT(line.size(), kept + (16 << 10));
  auto entry = parse_json(line);
  ASSERT_TRUE(entry.ok()) << line.substr(0, 200);
  const Json& post = entry.value()["request"]["postData"];
  EXPECT_EQ(post["_decodedSize"], 1 << 20);
  EXPECT_EQ(post["text"], std::string(kept / 6, '\0'));
  EXPECT_EQ(post["comment"], "text cut: a " + std::to_string(body.size()) + "-byte body keeps at most " +
                                 std::to_string(kept) + " bytes of text and payload");
  EXPECT_FALSE(entry.value().contains("_payload"));
  EXPECT_EQ(driver.stop(), 0);
}

// Header lists that decode to 200 MB from 54 KB of header block (a 4 KB field into the decoder's
// table, then 50,000 one-byte references to it), from a client and from an origin: refused, and
// nothing of them kept past the limit.
TEST(ProxyDriver, HeaderListsPastTheLimitAreNotKeptFromEitherSide) {
  use_small_sanitizer_quarantine();
  constexpr std::size_t kReferences = 50'000;
  TestPki pki;
  TestUpstream upstream(true, &pki);
  CraftedH2Origin crafted_origin(pki, kReferences);
  DriverProcess driver(pki);
  ASSERT_TRUE(driver.spawned());
  const std::string origin = "localhost:" + std::to_string(upstream.port());
  auto client = RawH2Connection::through_proxy(driver.port(), origin, pki.proxy_ca_file);
  ASSERT_TRUE(client);
  const std::size_t peak_before = peak_rss_bytes(driver.pid());
  ASSERT_TRUE(client->send_headers(
      1, hpack_request("GET", origin, "/echo/oversized") + hpack_repeated_field(kReferences), true));
  auto outcomes = read_streams(*client, {1}, std::chrono::seconds(20));
  EXPECT_EQ(outcomes[1].status(), "431") << driver.errors();

  auto run = run_curl({"-sS", "--max-time", "20", "--proxy", driver.proxy(), "--cacert",
                       pki.proxy_ca_file.string(), "--http2", "-w", " %{http_code}",
                       "https://localhost:" + std::to_string(crafted_origin.port()) + "/oversized-head"});
  EXPECT_NE(run.out.find(" 502"), std::string::npos) << run.out << run.err << driver.errors();
  // The lists kept whole would add 200 MB each.
  EXPECT_LT(peak_rss_bytes(driver.pid()) - peak_before, 32u << 20);
  EXPECT_EQ(driver.stop(), 0);
}

}  // namespace
}  // namespace tessavo::proxy::testing
