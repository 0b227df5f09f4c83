// The Winsock probe against a server on loopback.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <thread>

#include "src/host/online_check.hpp"
#include "src/host/windows/winsock.hpp"
#include "tests/unit/host_windows/check.hpp"

namespace tessavo::host {
namespace {

// Accepts one connection on 127.0.0.1, reads the request head and answers `reply` (or nothing,
// holding the connection until the client leaves).
class OneShotServer {
 public:
  explicit OneShotServer(std::string reply, bool answer = true) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    int length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, reply, answer] {
      SOCKET client = ::accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      DWORD timeout = 2000;
      ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
      char buffer[1024];
      for (int i = 0; i < 16 && request_.find("\r\n\r\n") == std::string::npos; ++i) {
        int n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request_.append(buffer, n);
      }
      if (answer) {
        ::send(client, reply.data(), static_cast<int>(reply.size()), 0);
      } else {
        ::recv(client, buffer, sizeof buffer, 0);  // until the client gives up (or 2 s)
      }
      ::closesocket(client);
    });
  }
  ~OneShotServer() {
    ::closesocket(listener_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  std::string request() {
    thread_.join();
    thread_ = std::thread([] {});
    return request_;
  }

 private:
  win::WinsockSession winsock_;
  SOCKET listener_;
  std::uint16_t port_ = 0;
  std::string request_;
  std::thread thread_;
};

TEST_CASE("probe over Winsock") {
  struct Row {
    const char* reply;
    bool online;
  };
  for (const Row& row : std::vector<Row>{{"HTTP/1.1 204 No Content\r\n\r\n", true},
                                         {"HTTP/1.1 302 Found\r\nLocation: /portal\r\n\r\n", true},
                                         {"HTTP/1.0 200 OK\r\n\r\nhello", false},
                                         {"", false}}) {
    OneShotServer server(row.reply);
    CHECK_EQ(run_probe({"127.0.0.1", "/generate_204", server.port()}), row.online);
    CHECK_EQ(server.request(), "GET /generate_204 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  }
}

TEST_CASE("probe failures: silence and a closed port") {
  ProbeLimits quick;
  quick.read_deadline = std::chrono::milliseconds(300);
  OneShotServer silent("", false);
  CHECK(!run_probe({"127.0.0.1", "/", silent.port()}, quick));

  std::uint16_t closed;
  {
    OneShotServer gone("");
    closed = gone.port();
    win::WinsockSession winsock;
    SOCKET poke = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);  // lets the server thread end
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(closed);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(poke, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::closesocket(poke);
  }
  CHECK(!run_probe({"127.0.0.1", "/", closed}, quick));
  CHECK(!check_online({{"127.0.0.1", "/", closed}}, quick));
}

}  // namespace
}  // namespace tessavo::host
