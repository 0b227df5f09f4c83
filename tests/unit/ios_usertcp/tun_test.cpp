// The stack against the kernel's own TCP: a TUN device in a network namespace of this process
// carries our packets to a kernel socket listening on fd00::1, our stack being fd00::2.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include "common/use_tuple.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "ios/usertcp/stack.hpp"
#include "tests/support/precondition.hpp"
#include "tests/support/private_network.hpp"

namespace tessavo::ios::usertcp {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using asio::ip::tcp;
using boost::system::error_code;

constexpr char kTunName[] = "usertcp0";
constexpr std::chrono::seconds kTestLimit{60};

struct In6Ifreq {  // <linux/ipv6.h> clashes with <netinet/in.h>
  in6_addr address;
  std::uint32_t prefix_length;
  int interface_index;
};

std::string pattern(std::size_t size, unsigned seed) {
  std::string text(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& c : text) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return text;
}

class KernelPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PRECONDITION(tessavo::testing::tun_missing());
    REQUIRE_PRECONDITION(tessavo::testing::enter_private_network());
  }

  void TearDown() override { stop_stack(); }

  // Stops the stack, lets its tasks finish and removes the TUN device.
  void stop_stack() {
    stack_.reset();
    io_.restart();
    io_.run_for(std::chrono::seconds(5));
    if (tun_ >= 0) close(tun_);
    tun_ = -1;
    io_.restart();
  }

  // Makes the TUN device with `mtu`, gives the kernel fd00::1/64 on it and starts our stack on it.
  void start_stack(std::uint16_t mtu, ConnectionTimings timings = {}) {
    tun_ = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    ASSERT_GE(tun_, 0) << std::strerror(errno);
    ifreq request{};
    std::strncpy(request.ifr_name, kTunName, IFNAMSIZ - 1);
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    ASSERT_EQ(ioctl(tun_, TUNSETIFF, &request), 0) << std::strerror(errno);
    const int control = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(control, 0);
    request.ifr_mtu = mtu;
    EXPECT_EQ(ioctl(control, SIOCSIFMTU, &request), 0) << std::strerror(errno);
    ASSERT_EQ(ioctl(control, SIOCGIFFLAGS, &request), 0);
    request.ifr_flags |= IFF_UP;
    ASSERT_EQ(ioctl(control, SIOCSIFFLAGS, &request), 0) << std::strerror(errno);
    In6Ifreq address{};
    ASSERT_EQ(inet_pton(AF_INET6, "fd00::1", &address.address), 1);
    address.prefix_length = 64;
    address.interface_index = static_cast<int>(if_nametoindex(kTunName));
    ASSERT_EQ(ioctl(control, SIOCSIFADDR, &address), 0) << std::strerror(errno);
    close(control);

    StackConfig config;
    config.local_address = parse_ipv6_address("fd00::2").value();
    config.remote_address = parse_ipv6_address("fd00::1").value();
    config.mtu = mtu;
    config.timings = timings;
    asio::posix::stream_descriptor descriptor(io_, dup(tun_));
    stack_.emplace(Stack::start(io_.get_executor(), make_tunnel_io(std::move(descriptor)), config));
  }

  tcp::acceptor listen(int receive_buffer = 0) {
    tcp::acceptor acceptor(io_);
    acceptor.open(tcp::v6());
    if (receive_buffer > 0) acceptor.set_option(asio::socket_base::receive_buffer_size(receive_buffer));
    // The kernel finishes setting up a new address in the background: until then bind fails.
    const tcp::endpoint where(asio::ip::make_address("fd00::1"), 0);
    error_code error;
    for (int attempt = 0; attempt < 300; ++attempt) {
      acceptor.bind(where, error);
      if (!error) break;
      usleep(10'000);
    }
    if (error) throw boost::system::system_error(error, "bind fd00::1");
    acceptor.listen();
    return acceptor;
  }

  // Runs `task` to its end, within a limit that only a hang reaches.
  template <typename Task>
  void run(Task task) {
    bool done = false;
    asio::co_spawn(io_, std::move(task), [this, &done](std::exception_ptr error) {
      done = true;
      io_.stop();  // the stack's own tasks would keep run_for busy
      if (error) std::rethrow_exception(error);
    });
    io_.run_for(kTestLimit);
    ASSERT_TRUE(done) << "the exchange did not finish";
  }

  asio::io_context io_;
  int tun_ = -1;
  std::optional<Stack> stack_;
};

struct Transfer {
  std::string sent;
  std::string received;
  error_code error;
};

asio::awaitable<void> write_all(TcpStream* stream, const std::string* data, Transfer* result) {
  auto [error, written] = co_await asio::async_write(*stream, asio::buffer(*data), kUseTuple);
  if (error) result->error = error;
  (void)written;
}

asio::awaitable<void> read_exactly(TcpStream* stream, std::size_t size, Transfer* result) {
  result->received.resize(size);
  auto [error, count] = co_await asio::async_read(*stream, asio::buffer(result->received), kUseTuple);
  if (error) result->error = error;
  result->received.resize(count);
}

// The kernel's side: echoes everything back until our FIN, then closes.
asio::awaitable<void> echo_one(tcp::acceptor* acceptor) {
  auto [error, socket] = co_await acceptor->async_accept(kUseTuple);
  if (error) co_return;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    auto [read_error, count] = co_await socket.async_read_some(asio::buffer(buffer), kUseTuple);
    if (read_error) break;
    auto [write_error, written] =
        co_await asio::async_write(socket, asio::buffer(buffer.data(), count), kUseTuple);
    if (write_error) break;
  }
}

asio::awaitable<void> echo_exchange(Stack* stack, std::uint16_t port, std::string data, Transfer* result) {
  auto connected = co_await stack->connect(port, std::chrono::seconds(5));
  if (!connected.ok()) {
    ADD_FAILURE() << connected.error();
    co_return;
  }
  TcpStream stream = std::move(connected).value();
  result->sent = std::move(data);
  co_await (write_all(&stream, &result->sent, result) && read_exactly(&stream, result->sent.size(), result));
  stream.close();
}

asio::awaitable<void> echo_test(Stack* stack, tcp::acceptor* acceptor, std::string data, Transfer* result) {
  co_await (echo_one(acceptor) &&
            echo_exchange(stack, acceptor->local_endpoint().port(), std::move(data), result));
}

TEST_F(KernelPeer, EchoesSmallAndLargeDataBothWays) {
  struct Case {
    std::uint16_t mtu;
    std::size_t size;
  };
  for (const Case& c : {Case{1500, 5}, Case{1500, 3 * 1024 * 1024 + 7}, Case{16000, 4 * 1024 * 1024 + 1}}) {
    SCOPED_TRACE("mtu " + std::to_string(c.mtu) + ", " + std::to_string(c.size) + " bytes");
    stop_stack();
    start_stack(c.mtu);
    tcp::acceptor acceptor = listen();
    Transfer result;
    run(echo_test(&*stack_, &acceptor, pattern(c.size, static_cast<unsigned>(c.size)), &result));
    EXPECT_FALSE(result.error) << result.error.message();
    EXPECT_EQ(result.received.size(), result.sent.size());
    EXPECT_TRUE(result.received == result.sent);
    EXPECT_TRUE(stack_->running());
    EXPECT_FALSE(stack_->failure());
  }
}

struct Closing {
  std::string received_by_us;
  error_code our_last_error;
  std::string received_by_kernel;
  bool kernel_saw_eof = false;
};

asio::awaitable<void> kernel_says_bye(tcp::acceptor* acceptor) {
  auto [error, socket] = co_await acceptor->async_accept(kUseTuple);
  if (error) co_return;
  co_await asio::async_write(socket, asio::buffer(std::string("bye")), kUseTuple);
  socket.shutdown(tcp::socket::shutdown_send);
  // Waits for our FIN so the close completes on both sides.
  char byte = 0;
  co_await socket.async_read_some(asio::buffer(&byte, 1), kUseTuple);
}

asio::awaitable<void> we_read_to_eof(Stack* stack, std::uint16_t port, Closing* result) {
  auto connected = co_await stack->connect(port, std::chrono::seconds(5));
  if (!connected.ok()) {
    ADD_FAILURE() << connected.error();
    co_return;
  }
  TcpStream stream = std::move(connected).value();
  char buffer[16];
  for (int i = 0; i < 10; ++i) {
    auto [error, count] = co_await stream.async_read_some(asio::buffer(buffer), kUseTuple);
    result->received_by_us.append(buffer, count);
    if (error) {
      result->our_last_error = error;
      break;
    }
  }
  stream.close();
}

asio::awaitable<void> peer_close_test(Stack* stack, tcp::acceptor* acceptor, Closing* result) {
  co_await (kernel_says_bye(acceptor) && we_read_to_eof(stack, acceptor->local_endpoint().port(), result));
}

TEST_F(KernelPeer, PeerCloseEndsOurReadsWithEof) {
  start_stack(1500);
  tcp::acceptor acceptor = listen();
  Closing result;
  run(peer_close_test(&*stack_, &acceptor, &result));
  EXPECT_EQ(result.received_by_us, "bye");
  EXPECT_EQ(result.our_last_error, asio::error::eof);
}

asio::awaitable<void> kernel_reads_to_eof(tcp::acceptor* acceptor, Closing* result) {
  auto [error, socket] = co_await acceptor->async_accept(kUseTuple);
  if (error) co_return;
  std::string all;
  auto [read_error, count] = co_await asio::async_read(socket, asio::dynamic_buffer(all), kUseTuple);
  result->received_by_kernel = all.substr(0, count);
  result->kernel_saw_eof = read_error == asio::error::eof;
}

asio::awaitable<void> we_write_and_close(Stack* stack, std::uint16_t port, std::string data) {
  auto connected = co_await stack->connect(port, std::chrono::seconds(5));
  if (!connected.ok()) {
    ADD_FAILURE() << connected.error();
    co_return;
  }
  TcpStream stream = std::move(connected).value();
  auto [error, written] = co_await asio::async_write(stream, asio::buffer(data), kUseTuple);
  EXPECT_FALSE(error) << error.message();
  (void)written;
  stream.close();
}

asio::awaitable<void> our_close_test(Stack* stack, tcp::acceptor* acceptor, std::string data,
                                     Closing* result) {
  co_await (kernel_reads_to_eof(acceptor, result) &&
            we_write_and_close(stack, acceptor->local_endpoint().port(), std::move(data)));
}

TEST_F(KernelPeer, OurCloseDeliversEverythingBeforeEof) {
  start_stack(1500);
  tcp::acceptor acceptor = listen();
  const std::string data = pattern(300 * 1024, 3);
  Closing result;
  run(our_close_test(&*stack_, &acceptor, data, &result));
  EXPECT_TRUE(result.kernel_saw_eof);
  EXPECT_TRUE(result.received_by_kernel == data) << result.received_by_kernel.size() << " bytes arrived";
}

asio::awaitable<void> connect_expecting_failure(Stack* stack, std::uint16_t port, std::string* error) {
  auto connected = co_await stack->connect(port, std::chrono::seconds(5));
  if (connected.ok()) {
    ADD_FAILURE() << "connected to a closed port";
    co_return;
  }
  *error = connected.error();
}

TEST_F(KernelPeer, ClosedPortRefusesTheConnection) {
  start_stack(1500);
  std::uint16_t closed_port = 0;
  {
    tcp::acceptor acceptor = listen();
    closed_port = acceptor.local_endpoint().port();
  }
  std::string error;
  run(connect_expecting_failure(&*stack_, closed_port, &error));
  EXPECT_EQ(error, "connection refused by [fd00::1]:" + std::to_string(closed_port));
}

struct Stall {
  bool window_shut_seen = false;
  std::string received_by_kernel;
};

// Waits, in bounded steps, until our side has data queued against a shut window.
asio::awaitable<void> wait_for_shut_window(TcpStream* stream, Stall* result) {
  asio::steady_timer step(co_await asio::this_coro::executor);
  for (int i = 0; i < 1000 && !result->window_shut_seen; ++i) {
    const auto snapshot = stream->snapshot();
    result->window_shut_seen = snapshot.peer_window == 0 && snapshot.queued > 0;
    step.expires_after(std::chrono::milliseconds(10));
    co_await step.async_wait(kUseTuple);
  }
}

asio::awaitable<void> stalled_reader(tcp::socket* socket, std::size_t size, Stall* result) {
  result->received_by_kernel.resize(size);
  auto [error, count] =
      co_await asio::async_read(*socket, asio::buffer(result->received_by_kernel), kUseTuple);
  result->received_by_kernel.resize(count);
}

asio::awaitable<void> read_once_window_shut(TcpStream* stream, tcp::socket* socket, std::size_t size,
                                            Stall* result) {
  co_await wait_for_shut_window(stream, result);
  co_await stalled_reader(socket, size, result);
}

asio::awaitable<void> slow_reader_test(Stack* stack, tcp::acceptor* acceptor, std::string data,
                                       Stall* result) {
  auto connected = co_await stack->connect(acceptor->local_endpoint().port(), std::chrono::seconds(5));
  if (!connected.ok()) {
    ADD_FAILURE() << connected.error();
    co_return;
  }
  TcpStream stream = std::move(connected).value();
  auto [accept_error, socket] = co_await acceptor->async_accept(kUseTuple);
  if (accept_error) co_return;
  Transfer ignored;
  // The kernel reads nothing until our writes stand still against its shut window.
  co_await (write_all(&stream, &data, &ignored) &&
            read_once_window_shut(&stream, &socket, data.size(), result));
  stream.close();
}

TEST_F(KernelPeer, PeerThatStopsReadingShutsTheWindowThenDrains) {
  start_stack(1500);
  tcp::acceptor acceptor = listen(4096);
  const std::string data = pattern(2 * 1024 * 1024, 9);
  Stall result;
  run(slow_reader_test(&*stack_, &acceptor, data, &result));
  EXPECT_TRUE(result.window_shut_seen);
  EXPECT_TRUE(result.received_by_kernel == data) << result.received_by_kernel.size() << " bytes arrived";
}

}  // namespace
}  // namespace tessavo::ios::usertcp
