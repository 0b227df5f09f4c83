#pragma once
// A stand-in for a phone's mDNS responder on the mDNS group of a private network namespace: it
// hears every query, records its questions and multicasts the responses a script gives for each.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "android/mdns/dns_message.hpp"

namespace tessavo::android::mdns::testing {

constexpr auto kPatience = std::chrono::seconds(15);

class FakeResponder {
 public:
  // The responses to send for one question; none to stay silent.
  using Script = std::function<std::vector<DnsMessage>(const DnsQuestion&)>;

  explicit FakeResponder(Script script, std::uint16_t port = 5353) : script_(std::move(script)), port_(port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket");
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port_);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) throw std::runtime_error("bind");
    ip_mreq join{};
    join.imr_multiaddr.s_addr = inet_addr("224.0.0.251");
    join.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    if (::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0)
      throw std::runtime_error("join");
    in_addr loopback{htonl(INADDR_LOOPBACK)};
    ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
    thread_ = std::thread([this] { serve(); });
  }

  ~FakeResponder() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

  std::vector<DnsQuestion> questions() {
    std::lock_guard lock(mutex_);
    return questions_;
  }

  // Waits (bounded) until `count` questions of `type` for `name` were heard.
  bool wait_for(const DnsName& name, std::uint16_t type, std::size_t count = 1) {
    std::unique_lock lock(mutex_);
    return heard_.wait_for(lock, kPatience, [&] { return count_locked(name, type) >= count; });
  }

  std::size_t count(const DnsName& name, std::uint16_t type) {
    std::lock_guard lock(mutex_);
    return count_locked(name, type);
  }

 private:
  std::size_t count_locked(const DnsName& name, std::uint16_t type) const {
    std::size_t n = 0;
    for (const DnsQuestion& question : questions_) n += question.name == name && question.type == type;
    return n;
  }

  // Bounded: ends on stop_ or after a minute, whichever comes first.
  void serve() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::vector<std::uint8_t> buffer(9000);
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      ssize_t size = ::recv(fd_, buffer.data(), buffer.size(), 0);
      if (size <= 0) continue;
      auto message = parse_message(std::span(buffer.data(), static_cast<std::size_t>(size)));
      if (!message.ok() || message.value().header.is_response()) continue;
      for (const DnsQuestion& question : message.value().questions) {
        {
          std::lock_guard lock(mutex_);
          questions_.push_back(question);
        }
        heard_.notify_all();
        for (const DnsMessage& response : script_(question)) send(response);
      }
    }
  }

  void send(const DnsMessage& response) {
    auto bytes = write_message(response);
    if (!bytes.ok()) throw std::runtime_error(bytes.error());
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(port_);
    group.sin_addr.s_addr = inet_addr("224.0.0.251");
    ::sendto(fd_, bytes.value().data(), bytes.value().size(), 0, reinterpret_cast<sockaddr*>(&group),
             sizeof group);
  }

  Script script_;
  std::uint16_t port_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable heard_;
  std::vector<DnsQuestion> questions_;
  std::thread thread_;
};

}  // namespace tessavo::android::mdns::testing
