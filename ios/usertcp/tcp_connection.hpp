#pragma once
// The client side of one TCP connection as a plain object: no sockets, no clock of its own.
// Events go in (an arriving segment, the time passing, the application writing, reading, closing)
// and come out as packets to send, bytes ready to read and a state. Active open only; options are
// limited to MSS (no window scaling, no SACK, no timestamps). Out-of-order segments are dropped
// and answered with a duplicate ACK; the sender retransmits them, which costs little on a tunnel.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ios/usertcp/byte_queue.hpp"
#include "ios/usertcp/ipv6_address.hpp"
#include "ios/usertcp/tcp_packet.hpp"

namespace tessavo::ios::usertcp {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

struct ConnectionTimings {
  std::chrono::milliseconds initial_rto{1000};
  std::chrono::milliseconds min_rto{200};
  std::chrono::milliseconds max_rto{8000};
  // Retransmissions of one segment (or unanswered window probes) before the connection fails.
  int max_retransmissions = 6;
  // The tunnel is private to this host: no old duplicate can arrive from elsewhere.
  std::chrono::milliseconds time_wait{500};
  // A peer that acknowledges our FIN but never sends its own is given up after this.
  std::chrono::milliseconds fin_wait2_limit{10'000};
};

struct ConnectionConfig {
  Ipv6Address local_address{};
  Ipv6Address remote_address{};
  std::uint16_t local_port = 0;
  std::uint16_t remote_port = 0;
  std::uint16_t mtu = 1500;
  std::uint32_t initial_sequence = 0;   // from a cryptographic random source
  std::size_t receive_buffer = 0xffff;  // also the largest window offered (no window scaling)
  std::size_t send_buffer = 256 * 1024;
  ConnectionTimings timings;
};

enum class TcpState {
  Closed,
  SynSent,
  Established,
  FinWait1,
  FinWait2,
  Closing,
  TimeWait,
  CloseWait,
  LastAck
};
std::string_view tcp_state_name(TcpState state);

enum class TcpFailureKind { Refused, Reset, TimedOut, Aborted };

struct TcpFailure {
  TcpFailureKind kind;
  std::string message;
};

class TcpConnection {
 public:
  explicit TcpConnection(ConnectionConfig config);

  // Sends the SYN.
  void open(TimePoint now);
  // A segment addressed to this connection's port pair, already checked by the packet reader.
  void on_segment(const TcpSegment& segment, TimePoint now);
  // Runs the timers that are due at `now`.
  void on_tick(TimePoint now);
  // Queues up to the free send-buffer space; returns how much was taken (0 once closed).
  std::size_t write(std::span<const std::uint8_t> bytes, TimePoint now);
  // Takes received bytes, opening the window again.
  std::size_t read(std::span<std::uint8_t> out, TimePoint now);
  // No more writes and no more reads: a FIN follows the queued bytes; later arrivals are dropped.
  void close(TimePoint now);
  // Sends a reset and forgets the connection.
  void abort(TimePoint now);
  // Ends the connection without sending anything (the tunnel under it is gone).
  void fail(TcpFailure failure);

  // Whole IPv6 packets produced since the last call.
  std::vector<std::vector<std::uint8_t>> take_output();

  TcpState state() const { return state_; }
  bool was_established() const { return was_established_; }
  const std::optional<TcpFailure>& failure() const { return failure_; }
  std::size_t readable() const { return received_.size(); }
  // The peer sent FIN and every byte before it has been read.
  bool at_eof() const { return peer_closed_ && received_.empty(); }
  bool closed_by_app() const { return app_closed_; }
  std::size_t writable() const;
  std::size_t queued() const { return unsent_.size(); }
  std::uint32_t peer_window() const { return snd_wnd_; }
  std::uint16_t send_mss() const { return send_mss_; }
  // The earliest time on_tick has work to do.
  std::optional<TimePoint> next_deadline() const;

 private:
  void on_segment_syn_sent(const TcpSegment& segment, TimePoint now);
  bool acceptable(const TcpSegment& segment) const;
  // Returns false when the segment must go no further.
  bool process_ack(const TcpSegment& segment, TimePoint now);
  void process_data(const TcpSegment& segment, TimePoint now, bool& need_ack);
  void on_our_fin_acked(TimePoint now);
  bool fin_acked() const;
  std::uint16_t our_mss() const;
  void on_retransmit_timeout(TimePoint now);
  void on_persist_timeout(TimePoint now);
  // Sends what the windows allow, then the FIN when due; returns whether anything went out.
  bool flush(TimePoint now);
  void emit(std::uint8_t flags, std::uint32_t seq, std::span<const std::uint8_t> payload = {},
            std::optional<std::uint16_t> mss = std::nullopt);
  void emit_ack() { emit(tcp_flag::kAck, snd_nxt_); }
  std::uint16_t window_to_advertise();
  void maybe_send_window_update();
  void update_rtt(std::chrono::steady_clock::duration sample);
  void enter_time_wait(TimePoint now);
  void become_closed(std::optional<TcpFailure> failure);
  TcpFailure failure_of(TcpFailureKind kind, std::string_view what) const;
  bool fin_sent() const;

  ConnectionConfig config_;
  TcpState state_ = TcpState::Closed;
  bool was_established_ = false;
  std::optional<TcpFailure> failure_;
  std::vector<std::vector<std::uint8_t>> output_;

  // Send side. `unsent_` holds every byte from snd_una_ on: sent but unacknowledged, then unsent.
  ByteQueue unsent_;
  std::uint32_t iss_;
  std::uint32_t snd_una_;
  std::uint32_t snd_nxt_;
  std::uint32_t snd_max_;  // highest sequence sent; snd_nxt_ goes back below it to retransmit
  std::uint32_t snd_wnd_ = 0;
  std::uint32_t max_snd_wnd_ = 0;
  std::uint32_t snd_wl1_ = 0;
  std::uint32_t snd_wl2_ = 0;
  std::uint16_t send_mss_;
  std::size_t cwnd_;
  bool app_closed_ = false;
  std::optional<std::uint32_t> fin_seq_;  // set when our FIN first goes out

  // Receive side.
  ByteQueue received_;
  std::uint32_t rcv_nxt_ = 0;
  std::uint32_t rcv_adv_ = 0;  // right edge of the last window advertised
  bool peer_closed_ = false;

  // Timers.
  std::chrono::steady_clock::duration rto_;
  std::optional<std::chrono::steady_clock::duration> srtt_;
  std::chrono::steady_clock::duration rttvar_{};
  std::optional<std::pair<std::uint32_t, TimePoint>> timed_;  // sequence end and send time of one sample
  int retries_ = 0;
  int unanswered_probes_ = 0;
  std::optional<TimePoint> retransmit_at_;
  std::optional<TimePoint> persist_at_;
  std::chrono::steady_clock::duration persist_interval_{};
  std::optional<TimePoint> close_at_;  // end of TIME-WAIT or of the FIN-WAIT-2 limit
};

}  // namespace tessavo::ios::usertcp
