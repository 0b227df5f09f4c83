// The TCP state machine driven by hand: each test plays the peer segment by segment and reads
// what the connection sends back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ios/usertcp/tcp_connection.hpp"

namespace tessavo::ios::usertcp {
namespace {

constexpr std::uint32_t kIss = 0xfffffff0u;  // wraps during the tests
constexpr std::uint32_t kPeerIss = 7000;

struct Seen {
  std::uint8_t flags = 0;
  std::uint32_t seq = 0;
  std::uint32_t ack = 0;
  std::uint16_t window = 0;
  std::optional<std::uint16_t> mss;
  std::string payload;
};

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string pattern(std::size_t size, char first = 'a') {
  std::string text(size, ' ');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(first + i % 23);
  return text;
}

class Peer {
 public:
  explicit Peer(std::uint16_t mtu = 1500, std::size_t receive_buffer = 0xffff)
      : connection_(make_config(mtu, receive_buffer)) {}

  static ConnectionConfig make_config(std::uint16_t mtu, std::size_t receive_buffer) {
    ConnectionConfig config;
    config.local_address[0] = config.remote_address[0] = 0xfd;
    config.local_address[15] = 2;
    config.remote_address[15] = 1;
    config.local_port = 50000;
    config.remote_port = 80;
    config.mtu = mtu;
    config.initial_sequence = kIss;
    config.receive_buffer = receive_buffer;
    return config;
  }

  TcpConnection& tcp() { return connection_; }
  TimePoint now() const { return now_; }
  void advance_to(TimePoint at) { now_ = at; }

  // Everything the connection sent since the last call, each packet checked as a reader would.
  std::vector<Seen> sent() {
    std::vector<Seen> result;
    for (const auto& packet : connection_.take_output()) {
      auto parsed = parse_tcp_packet(packet);
      EXPECT_TRUE(parsed.ok()) << parsed.error();
      if (!parsed.ok()) continue;
      const TcpSegment& s = parsed.value().segment;
      EXPECT_EQ(s.source_port, 50000);
      EXPECT_EQ(s.destination_port, 80);
      result.push_back(
          {s.flags, s.seq, s.ack, s.window, s.mss, std::string(s.payload.begin(), s.payload.end())});
    }
    return result;
  }

  void deliver(std::uint8_t flags, std::uint32_t seq, std::uint32_t ack, std::uint16_t window = 0xffff,
               const std::string& payload = "", std::optional<std::uint16_t> mss = std::nullopt) {
    TcpSegment segment;
    segment.source_port = 80;
    segment.destination_port = 50000;
    segment.flags = flags;
    segment.seq = seq;
    segment.ack = ack;
    segment.window = window;
    segment.mss = mss;
    segment.payload = bytes_of(payload);
    connection_.on_segment(segment, now_);
  }

  // The peer's next data from its side of the conversation; `ack` covers what we sent so far.
  void send_data(const std::string& payload, std::uint16_t window = 0xffff) {
    deliver(tcp_flag::kAck | tcp_flag::kPsh, peer_next_, acked_, window, payload);
    peer_next_ += static_cast<std::uint32_t>(payload.size());
  }
  void ack_up_to(std::uint32_t ack, std::uint16_t window = 0xffff) {
    acked_ = ack;
    deliver(tcp_flag::kAck, peer_next_, ack, window);
  }
  void send_fin(std::uint32_t ack) {
    acked_ = ack;
    deliver(tcp_flag::kFin | tcp_flag::kAck, peer_next_, ack);
    peer_next_ += 1;
  }

  void establish(std::uint16_t window = 0xffff, std::uint16_t mss = 1440) {
    connection_.open(now_);
    sent();
    deliver(tcp_flag::kSyn | tcp_flag::kAck, kPeerIss, kIss + 1, window, "", mss);
    sent();
    peer_next_ = kPeerIss + 1;
    acked_ = kIss + 1;
  }

  // Runs the connection's timers once, at their deadline.
  bool tick() {
    auto at = connection_.next_deadline();
    if (!at) return false;
    now_ = *at;
    connection_.on_tick(now_);
    return true;
  }

  std::string read_all() {
    std::string out(connection_.readable(), '\0');
    connection_.read(std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()), now_);
    return out;
  }

  std::uint32_t peer_next() const { return peer_next_; }

 private:
  TcpConnection connection_;
  TimePoint now_{std::chrono::seconds(1000)};
  std::uint32_t peer_next_ = kPeerIss + 1;
  std::uint32_t acked_ = kIss + 1;
};

TEST(TcpConnection, SynAnnouncesTheMssTheMtuAllows) {
  struct Case {
    std::uint16_t mtu;
    std::uint16_t mss;
  };
  for (const Case& c : {Case{1500, 1440}, Case{16000, 15940}, Case{1000, 1220}}) {
    Peer peer(c.mtu);
    peer.tcp().open(peer.now());
    auto seen = peer.sent();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].flags, tcp_flag::kSyn);
    EXPECT_EQ(seen[0].seq, kIss);
    EXPECT_EQ(seen[0].mss, c.mss) << c.mtu;
    EXPECT_EQ(peer.tcp().state(), TcpState::SynSent);
  }
}

TEST(TcpConnection, AnswersInSynSent) {
  struct Case {
    const char* name;
    std::uint8_t flags;
    std::uint32_t ack;
    TcpState state;
    std::optional<TcpFailureKind> failure;
    std::optional<std::uint8_t> reply;
    std::uint32_t reply_seq;
  };
  const std::uint32_t next = kIss + 1;
  const std::vector<Case> cases = {
      {"reset for our SYN: refused",
       tcp_flag::kRst | tcp_flag::kAck,
       next,
       TcpState::Closed,
       TcpFailureKind::Refused,
       {},
       0},
      {"reset without ACK is not believed", tcp_flag::kRst, 0, TcpState::SynSent, {}, {}, 0},
      {"reset for another SYN is not believed",
       tcp_flag::kRst | tcp_flag::kAck,
       next + 5,
       TcpState::SynSent,
       {},
       {},
       0},
      {"ACK of what we never sent gets a reset",
       tcp_flag::kAck,
       next + 100,
       TcpState::SynSent,
       {},
       tcp_flag::kRst,
       next + 100},
      {"SYN-ACK for another SYN gets a reset",
       tcp_flag::kSyn | tcp_flag::kAck,
       kIss,
       TcpState::SynSent,
       {},
       tcp_flag::kRst,
       kIss},
      {"SYN-ACK establishes",
       tcp_flag::kSyn | tcp_flag::kAck,
       next,
       TcpState::Established,
       {},
       tcp_flag::kAck,
       next},
      {"SYN alone is not taken up", tcp_flag::kSyn, 0, TcpState::SynSent, {}, {}, 0},
  };
  for (const Case& c : cases) {
    Peer peer;
    peer.tcp().open(peer.now());
    peer.sent();
    peer.deliver(c.flags, kPeerIss, c.ack);
    EXPECT_EQ(peer.tcp().state(), c.state) << c.name;
    EXPECT_EQ(peer.tcp().failure().has_value(), c.failure.has_value()) << c.name;
    if (c.failure && peer.tcp().failure()) {
      EXPECT_EQ(peer.tcp().failure()->kind, *c.failure) << c.name;
      EXPECT_EQ(peer.tcp().failure()->message, "connection refused by [fd00::1]:80");
    }
    auto seen = peer.sent();
    ASSERT_EQ(seen.size(), c.reply ? 1u : 0u) << c.name;
    if (c.reply) {
      EXPECT_EQ(seen[0].flags, *c.reply) << c.name;
      EXPECT_EQ(seen[0].seq, c.reply_seq) << c.name;
      if (c.state == TcpState::Established) {
        EXPECT_EQ(seen[0].ack, kPeerIss + 1);
      }
    }
  }
}

// With the default timings: an unanswered SYN waits from the initial 1 s, data from the 200 ms floor
// that a measured round trip of almost nothing gives; each wait doubles the one before up to the
// 8 s cap, and the wait after the last retransmission ends the connection.
TEST(TcpConnection, RetransmissionsDoubleTheWaitUpToTheCapThenGiveUp) {
  struct Case {
    const char* name;
    bool data;  // "ping" once established, else the SYN
    std::vector<int> waits_ms;
    std::uint8_t resent_flags;
    std::uint32_t resent_seq;
    std::string resent_payload;
    std::optional<std::uint8_t> given_up_with;  // the SYN is not answered with a reset
  };
  const Case cases[] = {
      {"SYN", false, {1000, 2000, 4000, 8000, 8000, 8000, 8000}, tcp_flag::kSyn, kIss, "", std::nullopt},
      {"data",
       true,
       {200, 400, 800, 1600, 3200, 6400, 8000},
       tcp_flag::kAck | tcp_flag::kPsh,
       kIss + 1,
       "ping",
       tcp_flag::kRst | tcp_flag::kAck},
  };
  ASSERT_EQ(ConnectionTimings{}.max_retransmissions, 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer;
    if (c.data) {
      peer.establish();
      peer.tcp().write(bytes_of(c.resent_payload), peer.now());
    } else {
      peer.tcp().open(peer.now());
    }
    peer.sent();
    for (std::size_t i = 0; i < c.waits_ms.size(); ++i) {
      const TimePoint before = peer.now();
      ASSERT_TRUE(peer.tick());
      EXPECT_EQ(peer.now() - before, std::chrono::milliseconds(c.waits_ms[i])) << "wait " << i;
      auto seen = peer.sent();
      if (i + 1 == c.waits_ms.size()) {
        ASSERT_EQ(seen.size(), c.given_up_with ? 1u : 0u);
        if (c.given_up_with) {
          EXPECT_EQ(seen[0].flags, *c.given_up_with);
        }
        break;
      }
      ASSERT_EQ(seen.size(), 1u) << "retransmission " << i;
      EXPECT_EQ(seen[0].flags, c.resent_flags);
      EXPECT_EQ(seen[0].seq, c.resent_seq);
      EXPECT_EQ(seen[0].payload, c.resent_payload);
    }
    EXPECT_EQ(peer.tcp().state(), TcpState::Closed);
    ASSERT_TRUE(peer.tcp().failure());
    EXPECT_EQ(peer.tcp().failure()->kind, TcpFailureKind::TimedOut);
    EXPECT_EQ(peer.tcp().writable(), 0u);
    EXPECT_FALSE(peer.tcp().next_deadline());
  }
}

TEST(TcpConnection, LostDataIsSentAgainUntilAcknowledged) {
  Peer peer;
  peer.establish();
  const std::string data = pattern(3000);
  ASSERT_EQ(peer.tcp().write(bytes_of(data), peer.now()), data.size());
  auto first = peer.sent();
  ASSERT_EQ(first.size(), 3u);  // 1440 + 1440 + 120
  EXPECT_EQ(first[0].seq, kIss + 1);
  EXPECT_EQ(first[0].payload, data.substr(0, 1440));
  // Only the first segment arrives; the ACK for it comes, then silence.
  peer.ack_up_to(kIss + 1 + 1440);
  EXPECT_TRUE(peer.sent().empty());
  ASSERT_TRUE(peer.tick());
  auto again = peer.sent();
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again[0].seq, kIss + 1 + 1440);
  EXPECT_EQ(again[0].payload, data.substr(1440, 1440));
  // The peer had the rest queued and acknowledges everything at once.
  peer.ack_up_to(kIss + 1 + 3000);
  EXPECT_EQ(peer.tcp().queued(), 0u);
  EXPECT_FALSE(peer.tcp().next_deadline());
  EXPECT_EQ(peer.tcp().state(), TcpState::Established);
}

TEST(TcpConnection, SendsNoMoreThanThePeerWindow) {
  Peer peer;
  peer.establish(1000);
  const std::string data = pattern(3500);
  ASSERT_EQ(peer.tcp().write(bytes_of(data), peer.now()), data.size());
  std::string delivered;
  std::uint32_t acked = kIss + 1;
  // Each round the peer takes everything in flight and opens 1000 bytes again.
  for (int round = 0; round < 10 && delivered.size() < data.size(); ++round) {
    std::size_t in_flight = 0;
    for (const Seen& s : peer.sent()) {
      EXPECT_EQ(s.seq, acked + in_flight);
      in_flight += s.payload.size();
      delivered += s.payload;
    }
    EXPECT_LE(in_flight, 1000u) << "round " << round;
    ASSERT_GT(in_flight, 0u) << "round " << round;
    acked += static_cast<std::uint32_t>(in_flight);
    peer.ack_up_to(acked, 1000);
  }
  EXPECT_EQ(delivered, data);
}

TEST(TcpConnection, ProbesAShutWindowUntilItOpens) {
  Peer peer;
  peer.establish(1000);
  peer.tcp().write(bytes_of(pattern(1000)), peer.now());
  peer.sent();
  peer.ack_up_to(kIss + 1001, 0);
  ASSERT_EQ(peer.tcp().write(bytes_of("tail"), peer.now()), 4u);
  EXPECT_TRUE(peer.sent().empty());
  for (int probe = 0; probe < 3; ++probe) {
    ASSERT_TRUE(peer.tick());
    auto seen = peer.sent();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].seq, kIss + 1000);  // just below the window: no sequence space used
    EXPECT_TRUE(seen[0].payload.empty());
    peer.ack_up_to(kIss + 1001, 0);  // answered, still shut
  }
  EXPECT_FALSE(peer.tcp().failure());
  peer.ack_up_to(kIss + 1001, 500);
  auto seen = peer.sent();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].payload, "tail");
}

TEST(TcpConnection, DeliversInOrderAndDropsWhatLiesBeyondAGap) {
  Peer peer;
  peer.establish();
  const std::uint32_t start = peer.peer_next();
  const std::string a = pattern(100, 'a');
  const std::string b = pattern(50, 'A');
  // b arrives before a: dropped, and the ACK still asks for a.
  peer.deliver(tcp_flag::kAck, start + 100, kIss + 1, 0xffff, b);
  EXPECT_EQ(peer.tcp().readable(), 0u);
  auto dup = peer.sent();
  ASSERT_EQ(dup.size(), 1u);
  EXPECT_EQ(dup[0].ack, start);
  peer.deliver(tcp_flag::kAck, start, kIss + 1, 0xffff, a);
  EXPECT_EQ(peer.sent().back().ack, start + 100);
  // b again, overlapping the last 10 bytes of a: only the new part counts.
  peer.deliver(tcp_flag::kAck, start + 90, kIss + 1, 0xffff, a.substr(90) + b);
  EXPECT_EQ(peer.sent().back().ack, start + 150);
  EXPECT_EQ(peer.read_all(), a + b);
  // A copy of a, entirely old, is answered with an ACK and changes nothing.
  peer.deliver(tcp_flag::kAck, start, kIss + 1, 0xffff, a);
  EXPECT_EQ(peer.sent().back().ack, start + 150);
  EXPECT_EQ(peer.tcp().readable(), 0u);
}

TEST(TcpConnection, WindowFollowsTheUnreadBytes) {
  Peer peer(1500, 4000);
  peer.establish();
  peer.send_data(pattern(2500));
  auto seen = peer.sent();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].window, 1500);
  peer.send_data(pattern(1500));
  EXPECT_EQ(peer.sent().back().window, 0);
  // Past the shut window: not taken.
  const std::uint32_t before = peer.peer_next();
  peer.deliver(tcp_flag::kAck, before, kIss + 1, 0xffff, "x");
  EXPECT_EQ(peer.sent().back().ack, before);
  EXPECT_EQ(peer.tcp().readable(), 4000u);
  // Reading opens it again and says so without waiting for more data.
  EXPECT_EQ(peer.read_all().size(), 4000u);
  auto update = peer.sent();
  ASSERT_EQ(update.size(), 1u);
  EXPECT_EQ(update[0].window, 4000);
  EXPECT_EQ(update[0].ack, before);
}

TEST(TcpConnection, ResetOnlyAtTheExpectedSequence) {
  struct Case {
    std::uint32_t offset;
    TcpState state;
    bool challenge;
  };
  for (const Case& c : {Case{0, TcpState::Closed, false}, Case{10, TcpState::Established, true},
                        Case{0x10000000u, TcpState::Established, false}}) {
    Peer peer;
    peer.establish();
    peer.deliver(tcp_flag::kRst, peer.peer_next() + c.offset, 0);
    EXPECT_EQ(peer.tcp().state(), c.state) << c.offset;
    auto seen = peer.sent();
    EXPECT_EQ(seen.size(), c.challenge ? 1u : 0u) << c.offset;
    if (c.state == TcpState::Closed) {
      ASSERT_TRUE(peer.tcp().failure());
      EXPECT_EQ(peer.tcp().failure()->kind, TcpFailureKind::Reset);
      EXPECT_EQ(peer.tcp().failure()->message, "connection reset by [fd00::1]:80");
    }
  }
}

enum class Step { AppClose, PeerFin, PeerFinAndAck, PeerAckOfFin, TimersRun };

TEST(TcpConnection, ClosingSequences) {
  struct Case {
    const char* name;
    std::vector<std::pair<Step, TcpState>> steps;
  };
  const std::vector<Case> cases = {
      {"we close first",
       {{Step::AppClose, TcpState::FinWait1},
        {Step::PeerAckOfFin, TcpState::FinWait2},
        {Step::PeerFin, TcpState::TimeWait},
        {Step::TimersRun, TcpState::Closed}}},
      {"both close at once",
       {{Step::AppClose, TcpState::FinWait1},
        {Step::PeerFin, TcpState::Closing},
        {Step::PeerAckOfFin, TcpState::TimeWait},
        {Step::TimersRun, TcpState::Closed}}},
      {"peer's FIN carries the ACK of ours",
       {{Step::AppClose, TcpState::FinWait1}, {Step::PeerFinAndAck, TcpState::TimeWait}}},
      {"peer closes first",
       {{Step::PeerFin, TcpState::CloseWait},
        {Step::AppClose, TcpState::LastAck},
        {Step::PeerAckOfFin, TcpState::Closed}}},
      {"peer never sends its FIN",
       {{Step::AppClose, TcpState::FinWait1},
        {Step::PeerAckOfFin, TcpState::FinWait2},
        {Step::TimersRun, TcpState::Closed}}},
  };
  for (const Case& c : cases) {
    Peer peer;
    peer.establish();
    peer.tcp().write(bytes_of("last words"), peer.now());
    peer.sent();
    const std::uint32_t data_end = kIss + 1 + 10;
    peer.ack_up_to(data_end);
    for (const auto& [step, expected] : c.steps) {
      switch (step) {
        case Step::AppClose: {
          peer.tcp().close(peer.now());
          auto seen = peer.sent();
          ASSERT_EQ(seen.size(), 1u) << c.name;
          EXPECT_EQ(seen[0].flags, tcp_flag::kFin | tcp_flag::kAck) << c.name;
          EXPECT_EQ(seen[0].seq, data_end) << c.name;
          break;
        }
        case Step::PeerFin:
        case Step::PeerFinAndAck: {
          const std::uint32_t fin_seq = peer.peer_next();
          peer.send_fin(step == Step::PeerFin ? data_end : data_end + 1);
          auto seen = peer.sent();
          ASSERT_EQ(seen.size(), 1u) << c.name;
          EXPECT_EQ(seen[0].ack, fin_seq + 1) << c.name;
          break;
        }
        case Step::PeerAckOfFin:
          peer.ack_up_to(data_end + 1);
          EXPECT_TRUE(peer.sent().empty()) << c.name;
          break;
        case Step::TimersRun:
          ASSERT_TRUE(peer.tick()) << c.name;
          break;
      }
      EXPECT_EQ(tcp_state_name(peer.tcp().state()), tcp_state_name(expected)) << c.name;
    }
    EXPECT_FALSE(peer.tcp().failure()) << c.name;
  }
}

TEST(TcpConnection, PeerFinEndsReadingAfterTheData) {
  Peer peer;
  peer.establish();
  peer.send_data("tail");
  peer.send_fin(kIss + 1);
  EXPECT_FALSE(peer.tcp().at_eof());
  EXPECT_EQ(peer.read_all(), "tail");
  EXPECT_TRUE(peer.tcp().at_eof());
  // Writing is still allowed in CLOSE-WAIT.
  EXPECT_EQ(peer.tcp().write(bytes_of("reply"), peer.now()), 5u);
  EXPECT_EQ(peer.sent().back().payload, "reply");
}

TEST(TcpConnection, UnacknowledgedFinIsSentAgain) {
  Peer peer;
  peer.establish();
  peer.tcp().close(peer.now());
  auto fin = peer.sent();
  ASSERT_EQ(fin.size(), 1u);
  ASSERT_TRUE(peer.tick());
  auto again = peer.sent();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].flags, tcp_flag::kFin | tcp_flag::kAck);
  EXPECT_EQ(again[0].seq, fin[0].seq);
  EXPECT_EQ(peer.tcp().write(bytes_of("late"), peer.now()), 0u);
}

TEST(TcpConnection, RetransmittedPeerFinInTimeWaitIsAcknowledgedAgain) {
  Peer peer;
  peer.establish();
  peer.tcp().close(peer.now());
  peer.sent();
  const std::uint32_t fin_seq = peer.peer_next();
  peer.send_fin(kIss + 2);
  peer.sent();
  ASSERT_EQ(peer.tcp().state(), TcpState::TimeWait);
  peer.deliver(tcp_flag::kFin | tcp_flag::kAck, fin_seq, kIss + 2);
  auto seen = peer.sent();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].ack, fin_seq + 1);
  EXPECT_EQ(peer.tcp().state(), TcpState::TimeWait);
}

}  // namespace
}  // namespace tessavo::ios::usertcp
