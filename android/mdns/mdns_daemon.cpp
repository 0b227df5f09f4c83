#include "android/mdns/mdns_daemon.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "android/mdns/browse_state.hpp"
#include "android/mdns/dns_message.hpp"

namespace tessavo::android::mdns {

namespace asio = boost::asio;
using asio::ip::udp;
using Clock = std::chrono::steady_clock;

namespace {

// The largest mDNS message (RFC 6762, section 17).
constexpr std::size_t kMaxMessage = 9000;
// After a failed receive, before the next one: a failing socket must not spin the thread.
constexpr auto kReceiveRetry = std::chrono::milliseconds(200);

bool valid_service_type(const DnsName& type) {
  const auto& labels = type.labels;
  if (labels.size() < 3 || labels[0].size() < 2 || labels[0][0] != '_') return false;
  const DnsName tail{{labels[labels.size() - 2], labels.back()}};
  return tail == DnsName::from_text("_tcp.local") || tail == DnsName::from_text("_udp.local");
}

}  // namespace

// Runs on the daemon thread, except open (before the thread starts), browse and request_shutdown.
class DaemonCore {
 public:
  explicit DaemonCore(DaemonOptions options)
      : options_(options),
        socket_(io_),
        query_timer_(io_),
        retry_timer_(io_),
        group_(options.group, options.port),
        interval_(std::max(options.first_query_interval, std::chrono::milliseconds(1))) {}

  Status open() {
    using Step = std::pair<std::string, std::function<void(boost::system::error_code&)>>;
    const auto& interface = options_.interface_address;
    const std::string on = interface.is_unspecified() ? "the default interface" : interface.to_string();
    std::vector<Step> steps{
        {"cannot open a UDP socket", [&](auto& ec) { socket_.open(udp::v4(), ec); }},
        // Other mDNS responders and queriers on this host share the port.
        {"cannot share the mDNS port",
         [&](auto& ec) { socket_.set_option(udp::socket::reuse_address(true), ec); }},
#ifdef SO_REUSEPORT
        {"cannot share the mDNS port",
         [&](auto& ec) {
           socket_.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>(true), ec);
         }},
#endif
        {"cannot bind UDP port " + std::to_string(options_.port),
         [&](auto& ec) { socket_.bind(udp::endpoint(asio::ip::address_v4::any(), options_.port), ec); }},
        {"cannot join the mDNS group " + options_.group.to_string() + " on " + on,
         [&](auto& ec) {
           socket_.set_option(asio::ip::multicast::join_group(options_.group, interface), ec);
         }},
        {"cannot send multicast through " + interface.to_string(),
         [&](auto& ec) {
           if (!interface.is_unspecified())
             socket_.set_option(asio::ip::multicast::outbound_interface(interface), ec);
         }},
        // Our own queries, and answers from responders on this host, come back through the loopback.
        {"cannot receive multicast sent from this host",
         [&](auto& ec) { socket_.set_option(asio::ip::multicast::enable_loopback(true), ec); }},
        {"cannot set the multicast TTL",
         [&](auto& ec) { socket_.set_option(asio::ip::multicast::hops(255), ec); }},
    };
    for (auto& [what, run] : steps) {
      boost::system::error_code ec;
      run(ec);
      if (ec) return make_error(what + ": " + ec.message());
    }
    receive();
    return ok_status();
  }

  void run() {
    for (;;) {
      try {
        io_.run();
        break;
      } catch (...) {
        // A failing handler ends the daemon as a shutdown would; the handlers still queued (a browse
        // among them) run to their end.
        close();
      }
    }
    if (stream_) {
      stream_->push(SearchStopped{browse_ ? browse_->service_type().text() : std::string()});
      stream_->close();
    }
  }

  Result<std::shared_ptr<EventStream>> browse(DnsName type) {
    // Under the same lock as a shutdown request, so that the browse is queued before the daemon's
    // last handler or refused.
    std::lock_guard lock(control_mutex_);
    if (shutdown_requested_) return make_error("the mDNS daemon has been shut down");
    if (browsing_) return make_error("the mDNS daemon is already browsing");
    browsing_ = true;
    auto stream = std::make_shared<EventStream>();
    asio::post(io_,
               [this, stream, type = std::move(type)]() mutable { start_browse(stream, std::move(type)); });
    return stream;
  }

  Status request_shutdown() {
    std::lock_guard lock(control_mutex_);
    if (shutdown_requested_) return make_error("the mDNS daemon is already shutting down");
    shutdown_requested_ = true;
    asio::post(io_, [this] { close(); });
    return ok_status();
  }

 private:
  void close() {
    closed_ = true;
    boost::system::error_code ignored;
    socket_.close(ignored);
    query_timer_.cancel();
    retry_timer_.cancel();
  }

  void start_browse(std::shared_ptr<EventStream> stream, DnsName type) {
    // Kept even when shutdown came first, so that run() closes it.
    stream_ = std::move(stream);
    if (closed_) return;
    browse_.emplace(type);
    stream_->push(SearchStarted{type.text()});
    send_browse_query();
  }

  void send_browse_query() {
    std::vector<DnsQuestion> questions{browse_->browse_question()};
    for (DnsQuestion& question : due_follow_ups()) questions.push_back(std::move(question));
    send(std::move(questions));
    query_timer_.expires_after(interval_);
    interval_ = std::min(interval_ * 2, options_.max_query_interval);
    query_timer_.async_wait([this](boost::system::error_code ec) {
      if (!ec && !closed_) send_browse_query();
    });
  }

  // The missing records' questions that were not asked within the follow-up interval.
  std::vector<DnsQuestion> due_follow_ups() {
    const auto now = Clock::now();
    std::erase_if(asked_,
                  [&](const auto& entry) { return now - entry.second >= options_.follow_up_interval; });
    std::vector<DnsQuestion> due;
    for (DnsQuestion& question : browse_->missing()) {
      std::string key = question.name.key() + "/" + std::to_string(question.type);
      if (asked_.emplace(std::move(key), now).second) due.push_back(std::move(question));
    }
    return due;
  }

  void send(std::vector<DnsQuestion> questions) {
    if (questions.empty()) return;
    DnsMessage query;
    query.questions = std::move(questions);
    auto bytes = write_message(query);
    if (!bytes.ok()) return;
    auto data = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes).value());
    // A lost query is repeated by the browse timer.
    socket_.async_send_to(asio::buffer(*data), group_, [data](boost::system::error_code, std::size_t) {});
  }

  void receive() {
    socket_.async_receive_from(
        asio::buffer(buffer_), sender_,
        [this](boost::system::error_code ec, std::size_t size) { on_receive(ec, size); });
  }

  void on_receive(boost::system::error_code ec, std::size_t size) {
    if (closed_ || ec == asio::error::operation_aborted) return;
    if (ec) {
      retry_timer_.expires_after(kReceiveRetry);
      retry_timer_.async_wait([this](boost::system::error_code wait) {
        if (!wait && !closed_) receive();
      });
      return;
    }
    // Responses from any other port are not mDNS answers (RFC 6762, section 11).
    if (browse_ && sender_.port() == options_.port)
      absorb(std::span<const std::uint8_t>(buffer_.data(), size));
    receive();
  }

  void absorb(std::span<const std::uint8_t> bytes) {
    auto message = parse_message(bytes);
    if (!message.ok() || !message.value().header.is_response()) return;
    for (ServiceEvent& event : browse_->absorb(message.value())) stream_->push(std::move(event));
    send(due_follow_ups());
  }

  DaemonOptions options_;
  asio::io_context io_{1};
  udp::socket socket_;
  asio::steady_timer query_timer_;
  asio::steady_timer retry_timer_;
  udp::endpoint group_;
  udp::endpoint sender_;
  std::array<std::uint8_t, kMaxMessage> buffer_{};
  std::chrono::milliseconds interval_;
  std::mutex control_mutex_;
  bool shutdown_requested_ = false;
  bool browsing_ = false;
  bool closed_ = false;
  std::optional<BrowseState> browse_;
  std::shared_ptr<EventStream> stream_;
  std::map<std::string, Clock::time_point> asked_;
};

Result<MdnsDaemon> MdnsDaemon::create(DaemonOptions options) {
  auto core = std::make_shared<DaemonCore>(options);
  if (auto opened = core->open(); !opened.ok()) return make_error(opened.error());
  try {
    // The thread holds the core until the socket is closed and the stream ended.
    std::thread([core] { core->run(); }).detach();
  } catch (const std::system_error& e) {
    return make_error(std::string("cannot start the mDNS daemon thread: ") + e.what());
  }
  return MdnsDaemon(core);
}

Result<std::shared_ptr<EventStream>> MdnsDaemon::browse(const std::string& service_type) {
  DnsName type = DnsName::from_text(service_type);
  std::vector<std::uint8_t> ignored;
  if (!valid_service_type(type) || !write_name(type, ignored).ok())
    return make_error("not a service type: \"" + service_type + "\"");
  return core_->browse(std::move(type));
}

Status MdnsDaemon::shutdown() {
  return core_->request_shutdown();
}

}  // namespace tessavo::android::mdns
