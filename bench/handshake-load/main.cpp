// handshake-load [--proxy HOST:PORT] --upstream HOST:PORT --ca FILE [--seconds S] [--threads T]
//                [--pause-ms MS]
// Opens connections through an HTTP proxy as fast as it can (or with a pause of --pause-ms after each,
// for a steady load), each on a thread of its own, one after the other: TCP connect, CONNECT, the
// proxy's 200, a TLS handshake (SNI, ALPN "http/1.1", the certificate verified against --ca only, host
// name checked), close. Without --proxy the handshakes go straight to the upstream address (a
// TLS-terminating reverse proxy, say). Prints one JSON line as the JavaScript load client does:
// {"requests","seconds","rps","p50_ms","p99_ms","errors","first_error"}.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string proxy_host, upstream_host;
  int proxy_port = 0, upstream_port = 0;
  std::string ca;
  double seconds = 3;
  int threads = 32;
  int pause_ms = 0;
};

bool split_host_port(const std::string& text, std::string& host, int& port) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  host = text.substr(0, colon);
  port = std::atoi(text.c_str() + colon + 1);
  return port > 0 && port < 65536;
}

struct Tally {
  std::mutex mutex;
  std::vector<double> latencies_ms;
  long errors = 0;
  std::string first_error;
  void fail(const std::string& why) {
    std::lock_guard lock(mutex);
    ++errors;
    if (first_error.empty()) first_error = why;
  }
};

int connect_to(const sockaddr_in& address) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  timeval limit{5, 0};  // no step may hang the run
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends CONNECT and reads the answer's head byte by byte, so no byte of TLS is taken from OpenSSL.
std::string tunnel(int fd, const std::string& authority) {
  std::string head = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
  if (send(fd, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) return "send";
  std::string answer;
  char c = 0;
  while (answer.size() < 4096 &&
         (answer.size() < 4 || answer.compare(answer.size() - 4, 4, "\r\n\r\n") != 0)) {
    if (recv(fd, &c, 1, 0) != 1) return "CONNECT answer cut short";
    answer.push_back(c);
  }
  if (answer.compare(0, 12, "HTTP/1.1 200") != 0 && answer.compare(0, 12, "HTTP/1.0 200") != 0)
    return "CONNECT answered " + answer.substr(0, answer.find('\r'));
  return "";
}

// One connection: connect, CONNECT (with a proxy), TLS handshake, close. Empty when all went well.
std::string handshake_once(const Options& options, SSL_CTX* context, const sockaddr_in& peer,
                           const std::string& authority) {
  int fd = connect_to(peer);
  if (fd < 0) return std::string("connect: ") + std::strerror(errno);
  std::string error = options.proxy_port ? tunnel(fd, authority) : std::string();
  if (error.empty()) {
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    SSL_set_tlsext_host_name(ssl, options.upstream_host.c_str());
    SSL_set1_host(ssl, options.upstream_host.c_str());
    if (SSL_connect(ssl) != 1) {
      char text[256] = "TLS handshake failed";
      if (unsigned long code = ERR_get_error()) ERR_error_string_n(code, text, sizeof text);
      error = text;
    }
    ERR_clear_error();
    SSL_free(ssl);
  }
  close(fd);
  return error;
}

void run_loop(const Options& options, SSL_CTX* context, const sockaddr_in& peer, Clock::time_point end,
              Tally& tally) {
  std::string authority = options.upstream_host + ":" + std::to_string(options.upstream_port);
  std::vector<double> mine;
  while (Clock::now() < end) {
    auto started = Clock::now();
    std::string error = handshake_once(options, context, peer, authority);
    if (error.empty()) {
      mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    } else {
      tally.fail(error);
    }
    if (options.pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options.pause_ms));
  }
  std::lock_guard lock(tally.mutex);
  tally.latencies_ms.insert(tally.latencies_ms.end(), mine.begin(), mine.end());
}

int usage(const char* why) {
  std::fprintf(stderr,
               "handshake-load: %s\nusage: handshake-load [--proxy HOST:PORT] --upstream HOST:PORT "
               "--ca FILE [--seconds S] [--threads T] [--pause-ms MS]\n",
               why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--proxy") {
      if (!split_host_port(value, options.proxy_host, options.proxy_port)) return usage("bad --proxy");
    } else if (flag == "--upstream") {
      if (!split_host_port(value, options.upstream_host, options.upstream_port))
        return usage("bad --upstream");
    } else if (flag == "--ca") {
      options.ca = value;
    } else if (flag == "--seconds") {
      options.seconds = std::atof(value.c_str());
    } else if (flag == "--threads") {
      options.threads = std::clamp(std::atoi(value.c_str()), 1, 1024);
    } else if (flag == "--pause-ms") {
      options.pause_ms = std::clamp(std::atoi(value.c_str()), 0, 60000);
    } else {
      return usage(("unknown option " + flag).c_str());
    }
  }
  if (options.upstream_port == 0 || options.ca.empty()) return usage("--upstream and --ca are required");
  if (!(options.seconds > 0 && options.seconds <= 600)) return usage("--seconds must be in (0, 600]");

  // Where each connection goes: the proxy, or without one the upstream itself ("localhost" is
  // 127.0.0.1 here; nothing else is looked up).
  bool direct = options.proxy_port == 0;
  std::string address_text = direct ? options.upstream_host : options.proxy_host;
  if (address_text == "localhost") address_text = "127.0.0.1";
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<std::uint16_t>(direct ? options.upstream_port : options.proxy_port));
  if (inet_pton(AF_INET, address_text.c_str(), &peer.sin_addr) != 1)
    return usage(direct ? "--upstream needs an IPv4 address or localhost" : "--proxy needs an IPv4 address");

  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (!context || SSL_CTX_load_verify_locations(context, options.ca.c_str(), nullptr) != 1)
    return usage("cannot load --ca");
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);  // every handshake a full one
  SSL_CTX_set_num_tickets(context, 0);
  static const unsigned char kAlpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
  SSL_CTX_set_alpn_protos(context, kAlpn, sizeof kAlpn);

  Tally tally;
  auto started = Clock::now();
  auto end =
      started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
  std::vector<std::thread> threads;
  for (int i = 0; i < options.threads; ++i)
    threads.emplace_back([&] { run_loop(options, context, peer, end, tally); });
  for (auto& thread : threads) thread.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  SSL_CTX_free(context);

  auto& latencies = tally.latencies_ms;
  std::sort(latencies.begin(), latencies.end());
  auto percentile = [&](double fraction) -> std::string {
    if (latencies.empty()) return "null";
    auto index = std::min(latencies.size() - 1, static_cast<std::size_t>(latencies.size() * fraction));
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", latencies[index]);
    return text;
  };
  std::string first_error;
  for (char c : tally.first_error) first_error += (c == '"' || c == '\\' || c < 0x20) ? ' ' : c;
  std::printf(
      "{\"requests\":%zu,\"seconds\":%.2f,\"rps\":%.0f,\"p50_ms\":%s,\"p99_ms\":%s,\"errors\":%ld,"
      "\"first_error\":\"%s\"}\n",
      latencies.size(), elapsed, latencies.size() / std::min(elapsed, options.seconds),
      percentile(0.5).c_str(), percentile(0.99).c_str(), tally.errors, first_error.c_str());
  return 0;
}
