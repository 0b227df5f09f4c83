#include "ios/usertcp/tcp_connection.hpp"

#include <algorithm>

#include "ios/usertcp/sequence.hpp"

namespace tessavo::ios::usertcp {

namespace {

constexpr std::size_t kHeadersSize = kIpv6HeaderSize + kTcpHeaderSize;
// What a peer that names no MSS can take: the IPv6 minimum MTU less the headers.
constexpr std::uint16_t kDefaultPeerMss = 1220;
// Below this an announced MSS is taken as nonsense rather than followed.
constexpr std::uint16_t kMinPeerMss = 64;
constexpr std::size_t kMaxWindow = 0xffff;
// The congestion window only matters after a loss; until then the peer's window alone limits.
constexpr std::size_t kMaxCongestionWindow = std::size_t{1} << 30;

bool synchronized_sender(TcpState state) {
  switch (state) {
    case TcpState::Established:
    case TcpState::CloseWait:
    case TcpState::FinWait1:
    case TcpState::Closing:
    case TcpState::LastAck:
      return true;
    default:
      return false;
  }
}

bool receiving(TcpState state) {
  return state == TcpState::Established || state == TcpState::FinWait1 || state == TcpState::FinWait2;
}

}  // namespace

std::string_view tcp_state_name(TcpState state) {
  switch (state) {
    case TcpState::Closed:
      return "CLOSED";
    case TcpState::SynSent:
      return "SYN-SENT";
    case TcpState::Established:
      return "ESTABLISHED";
    case TcpState::FinWait1:
      return "FIN-WAIT-1";
    case TcpState::FinWait2:
      return "FIN-WAIT-2";
    case TcpState::Closing:
      return "CLOSING";
    case TcpState::TimeWait:
      return "TIME-WAIT";
    case TcpState::CloseWait:
      return "CLOSE-WAIT";
    case TcpState::LastAck:
      return "LAST-ACK";
  }
  return "?";
}

TcpConnection::TcpConnection(ConnectionConfig config)
    : config_(std::move(config)),
      iss_(config_.initial_sequence),
      snd_una_(iss_),
      snd_nxt_(iss_),
      snd_max_(iss_),
      send_mss_(our_mss()),
      cwnd_(kMaxCongestionWindow),
      rto_(config_.timings.initial_rto) {
  config_.receive_buffer = std::clamp<std::size_t>(config_.receive_buffer, 1, kMaxWindow);
  config_.send_buffer = std::max<std::size_t>(config_.send_buffer, 1);
}

std::uint16_t TcpConnection::our_mss() const {
  return static_cast<std::uint16_t>(std::max<std::size_t>(config_.mtu, 1280) - kHeadersSize);
}

TcpFailure TcpConnection::failure_of(TcpFailureKind kind, std::string_view what) const {
  return TcpFailure{kind, std::string(what) + format_endpoint(config_.remote_address, config_.remote_port)};
}

void TcpConnection::open(TimePoint now) {
  if (state_ != TcpState::Closed || failure_) return;
  state_ = TcpState::SynSent;
  snd_nxt_ = snd_max_ = iss_ + 1;
  emit(tcp_flag::kSyn, iss_, {}, our_mss());
  timed_ = {snd_nxt_, now};
  retransmit_at_ = now + rto_;
}

void TcpConnection::emit(std::uint8_t flags, std::uint32_t seq, std::span<const std::uint8_t> payload,
                         std::optional<std::uint16_t> mss) {
  TcpSegment segment;
  segment.source_port = config_.local_port;
  segment.destination_port = config_.remote_port;
  segment.seq = seq;
  segment.ack = (flags & tcp_flag::kAck) ? rcv_nxt_ : 0;
  segment.flags = flags;
  segment.window = window_to_advertise();
  segment.mss = mss;
  segment.payload = payload;
  output_.push_back(build_tcp_packet(config_.local_address, config_.remote_address, segment));
}

std::uint16_t TcpConnection::window_to_advertise() {
  const std::size_t free = app_closed_ ? config_.receive_buffer : config_.receive_buffer - received_.size();
  const std::size_t current = seq_gt(rcv_adv_, rcv_nxt_) ? rcv_adv_ - rcv_nxt_ : 0;
  const std::size_t threshold = std::min<std::size_t>(config_.receive_buffer / 2, our_mss());
  std::size_t window = free;
  // Receiver silly-window avoidance: the right edge moves only by a worthwhile step.
  if (window > current && window - current < threshold) window = current;
  rcv_adv_ = rcv_nxt_ + static_cast<std::uint32_t>(window);
  return static_cast<std::uint16_t>(window);
}

void TcpConnection::maybe_send_window_update() {
  if (!receiving(state_) || peer_closed_) return;
  const std::size_t free = config_.receive_buffer - received_.size();
  const std::size_t current = seq_gt(rcv_adv_, rcv_nxt_) ? rcv_adv_ - rcv_nxt_ : 0;
  const std::size_t threshold = std::min<std::size_t>(config_.receive_buffer / 2, our_mss());
  if (free > current && free - current >= threshold) emit_ack();
}

std::vector<std::vector<std::uint8_t>> TcpConnection::take_output() {
  return std::exchange(output_, {});
}

std::size_t TcpConnection::writable() const {
  if (app_closed_ || failure_) return 0;
  if (state_ != TcpState::SynSent && state_ != TcpState::Established && state_ != TcpState::CloseWait)
    return 0;
  return config_.send_buffer > unsent_.size() ? config_.send_buffer - unsent_.size() : 0;
}

std::size_t TcpConnection::write(std::span<const std::uint8_t> bytes, TimePoint now) {
  const std::size_t count = std::min(bytes.size(), writable());
  if (count == 0) return 0;
  unsent_.append(bytes.first(count));
  flush(now);
  return count;
}

std::size_t TcpConnection::read(std::span<std::uint8_t> out, TimePoint now) {
  (void)now;
  const std::size_t count = received_.take(out);
  if (count > 0) maybe_send_window_update();
  return count;
}

void TcpConnection::close(TimePoint now) {
  if (app_closed_) return;
  app_closed_ = true;
  received_.clear();
  switch (state_) {
    case TcpState::SynSent:
      become_closed(std::nullopt);
      return;
    case TcpState::Established:
      state_ = TcpState::FinWait1;
      break;
    case TcpState::CloseWait:
      state_ = TcpState::LastAck;
      break;
    default:
      return;
  }
  flush(now);
}

void TcpConnection::abort(TimePoint now) {
  (void)now;
  if (state_ == TcpState::Closed) return;
  if (state_ != TcpState::SynSent && state_ != TcpState::TimeWait)
    emit(tcp_flag::kRst | tcp_flag::kAck, snd_nxt_);
  app_closed_ = true;
  become_closed(failure_of(TcpFailureKind::Aborted, "aborted the connection to "));
}

void TcpConnection::fail(TcpFailure failure) {
  if (state_ != TcpState::Closed) become_closed(std::move(failure));
}

void TcpConnection::become_closed(std::optional<TcpFailure> failure) {
  state_ = TcpState::Closed;
  if (failure && !failure_) {
    failure_ = std::move(failure);
    received_.clear();
  }
  unsent_.clear();
  retransmit_at_.reset();
  persist_at_.reset();
  close_at_.reset();
}

std::optional<TimePoint> TcpConnection::next_deadline() const {
  std::optional<TimePoint> earliest;
  for (const auto& at : {retransmit_at_, persist_at_, close_at_}) {
    if (at && (!earliest || *at < *earliest)) earliest = at;
  }
  return earliest;
}

void TcpConnection::on_tick(TimePoint now) {
  if (close_at_ && now >= *close_at_) {
    become_closed(std::nullopt);
    return;
  }
  if (retransmit_at_ && now >= *retransmit_at_) on_retransmit_timeout(now);
  if (state_ != TcpState::Closed && persist_at_ && now >= *persist_at_) on_persist_timeout(now);
}

void TcpConnection::on_retransmit_timeout(TimePoint now) {
  retransmit_at_.reset();
  if (++retries_ > config_.timings.max_retransmissions) {
    if (state_ != TcpState::SynSent) emit(tcp_flag::kRst | tcp_flag::kAck, snd_nxt_);
    become_closed(failure_of(TcpFailureKind::TimedOut,
                             "no answer (" + std::to_string(retries_ - 1) + " retransmissions) from "));
    return;
  }
  rto_ = std::min<std::chrono::steady_clock::duration>(rto_ * 2, config_.timings.max_rto);
  timed_.reset();  // Karn: an answer to a retransmitted segment says nothing about the round trip
  if (state_ == TcpState::SynSent) {
    emit(tcp_flag::kSyn, iss_, {}, our_mss());
    retransmit_at_ = now + rto_;
    return;
  }
  // Go back to the oldest unacknowledged byte and grow the burst again from one segment.
  snd_nxt_ = snd_una_;
  cwnd_ = send_mss_;
  flush(now);
}

void TcpConnection::on_persist_timeout(TimePoint now) {
  if (++unanswered_probes_ > config_.timings.max_retransmissions) {
    emit(tcp_flag::kRst | tcp_flag::kAck, snd_nxt_);
    become_closed(failure_of(TcpFailureKind::TimedOut, "window probes unanswered by "));
    return;
  }
  // A segment just below the window takes no sequence space and makes the peer answer with its
  // current window.
  emit(tcp_flag::kAck, snd_una_ - 1);
  persist_interval_ =
      std::min<std::chrono::steady_clock::duration>(persist_interval_ * 2, config_.timings.max_rto);
  persist_at_ = now + persist_interval_;
}

bool TcpConnection::fin_sent() const {
  return fin_seq_ && snd_nxt_ == *fin_seq_ + 1;
}

bool TcpConnection::fin_acked() const {
  return fin_seq_ && seq_gt(snd_una_, *fin_seq_);
}

bool TcpConnection::flush(TimePoint now) {
  if (!synchronized_sender(state_) || fin_sent()) return false;
  bool sent = false;
  // Each pass sends at least one byte or leaves the loop.
  for (;;) {
    const std::size_t offset = snd_nxt_ - snd_una_;
    const std::size_t pending = unsent_.size() - offset;
    if (pending == 0) break;
    const std::size_t limit = std::min<std::size_t>(snd_wnd_, cwnd_);
    const std::size_t usable = limit > offset ? limit - offset : 0;
    const std::size_t count = std::min({pending, usable, static_cast<std::size_t>(send_mss_)});
    if (count == 0) break;
    // Sender silly-window avoidance: a short piece goes only when it is all there is, or when it
    // is half the largest window this peer has shown.
    if (count < send_mss_ && count < pending && count < max_snd_wnd_ / 2) break;
    const std::uint8_t flags = tcp_flag::kAck | (count == pending ? tcp_flag::kPsh : 0);
    emit(flags, snd_nxt_, unsent_.view(offset, count));
    if (!timed_ && snd_nxt_ == snd_max_) timed_ = {snd_nxt_ + static_cast<std::uint32_t>(count), now};
    snd_nxt_ += static_cast<std::uint32_t>(count);
    if (seq_gt(snd_nxt_, snd_max_)) snd_max_ = snd_nxt_;
    if (!retransmit_at_) retransmit_at_ = now + rto_;
    sent = true;
  }
  const std::size_t offset = snd_nxt_ - snd_una_;
  if (app_closed_ && offset == unsent_.size()) {
    if (!fin_seq_) fin_seq_ = snd_nxt_;
    emit(tcp_flag::kFin | tcp_flag::kAck, snd_nxt_);
    snd_nxt_ += 1;
    if (seq_gt(snd_nxt_, snd_max_)) snd_max_ = snd_nxt_;
    if (!retransmit_at_) retransmit_at_ = now + rto_;
    sent = true;
  }
  if (sent) {
    persist_at_.reset();
  } else if (offset < unsent_.size() && snd_nxt_ == snd_una_ && !persist_at_) {
    // Data waits for a window and nothing in flight will bring an ACK: ask for one later.
    persist_interval_ = std::max<std::chrono::steady_clock::duration>(rto_, config_.timings.min_rto);
    persist_at_ = now + persist_interval_;
  }
  return sent;
}

void TcpConnection::update_rtt(std::chrono::steady_clock::duration sample) {
  using Duration = std::chrono::steady_clock::duration;
  if (!srtt_) {
    srtt_ = sample;
    rttvar_ = sample / 2;
  } else {
    const Duration difference = *srtt_ > sample ? *srtt_ - sample : sample - *srtt_;
    rttvar_ = (rttvar_ * 3 + difference) / 4;
    srtt_ = (*srtt_ * 7 + sample) / 8;
  }
  const Duration rto = *srtt_ + std::max<Duration>(std::chrono::milliseconds(1), rttvar_ * 4);
  rto_ = std::clamp<Duration>(rto, config_.timings.min_rto, config_.timings.max_rto);
}

void TcpConnection::on_segment(const TcpSegment& segment, TimePoint now) {
  if (state_ == TcpState::Closed) return;
  if (state_ == TcpState::SynSent) {
    on_segment_syn_sent(segment, now);
    return;
  }
  if (!acceptable(segment)) {
    if (!segment.has(tcp_flag::kRst)) emit_ack();
    return;
  }
  if (segment.has(tcp_flag::kRst)) {
    // Only a reset at exactly the expected sequence is believed; any other in-window reset gets
    // an ACK, which a genuine peer answers with a reset that fits.
    if (segment.seq != rcv_nxt_) {
      emit_ack();
      return;
    }
    const bool we_were_done =
        state_ == TcpState::Closing || state_ == TcpState::LastAck || state_ == TcpState::TimeWait;
    become_closed(we_were_done ? std::nullopt
                               : std::optional(failure_of(TcpFailureKind::Reset, "connection reset by ")));
    return;
  }
  if (segment.has(tcp_flag::kSyn)) {
    emit_ack();
    return;
  }
  if (!segment.has(tcp_flag::kAck)) return;
  if (!process_ack(segment, now)) return;
  if (state_ == TcpState::Closed) return;
  bool need_ack = false;
  process_data(segment, now, need_ack);
  const bool sent = flush(now);
  if (need_ack && !sent) emit_ack();
}

void TcpConnection::on_segment_syn_sent(const TcpSegment& segment, TimePoint now) {
  if (segment.has(tcp_flag::kAck) && (seq_le(segment.ack, iss_) || seq_gt(segment.ack, snd_max_))) {
    if (!segment.has(tcp_flag::kRst)) emit(tcp_flag::kRst, segment.ack);
    return;
  }
  if (segment.has(tcp_flag::kRst)) {
    if (segment.has(tcp_flag::kAck))
      become_closed(failure_of(TcpFailureKind::Refused, "connection refused by "));
    return;
  }
  // We never listen, so a SYN without ACK (simultaneous open) is not taken up.
  if (!segment.has(tcp_flag::kSyn) || !segment.has(tcp_flag::kAck)) return;
  rcv_nxt_ = segment.seq + 1;
  rcv_adv_ = rcv_nxt_;
  snd_una_ = snd_nxt_ = segment.ack;
  send_mss_ = std::min(our_mss(), std::max(kMinPeerMss, segment.mss.value_or(kDefaultPeerMss)));
  snd_wnd_ = max_snd_wnd_ = segment.window;
  snd_wl1_ = segment.seq;
  snd_wl2_ = segment.ack;
  if (timed_) update_rtt(now - timed_->second);
  timed_.reset();
  retries_ = 0;
  retransmit_at_.reset();
  state_ = TcpState::Established;
  was_established_ = true;
  if (!flush(now)) emit_ack();
}

bool TcpConnection::acceptable(const TcpSegment& segment) const {
  const std::uint32_t length = segment.sequence_length();
  const std::uint32_t window = seq_gt(rcv_adv_, rcv_nxt_) ? rcv_adv_ - rcv_nxt_ : 0;
  auto in_window = [&](std::uint32_t seq) { return seq_ge(seq, rcv_nxt_) && seq_lt(seq, rcv_nxt_ + window); };
  if (length == 0) return window == 0 ? segment.seq == rcv_nxt_ : in_window(segment.seq);
  if (window == 0) {
    // A FIN needs no buffer space, so it is taken even while the window is shut.
    return segment.payload.empty() && segment.has(tcp_flag::kFin) && segment.seq == rcv_nxt_;
  }
  return in_window(segment.seq) || in_window(segment.seq + length - 1);
}

bool TcpConnection::process_ack(const TcpSegment& segment, TimePoint now) {
  if (seq_gt(segment.ack, snd_max_)) {
    emit_ack();
    return false;
  }
  unanswered_probes_ = 0;
  if (seq_lt(segment.ack, snd_una_)) return true;  // an old duplicate: its ACK says nothing new
  if (seq_lt(snd_wl1_, segment.seq) || (snd_wl1_ == segment.seq && seq_le(snd_wl2_, segment.ack))) {
    snd_wnd_ = segment.window;
    max_snd_wnd_ = std::max(max_snd_wnd_, snd_wnd_);
    snd_wl1_ = segment.seq;
    snd_wl2_ = segment.ack;
  }
  if (snd_wnd_ > 0) persist_at_.reset();
  if (!seq_gt(segment.ack, snd_una_)) return true;
  const bool fin_was_acked = fin_acked();
  const std::size_t data_acked = std::min<std::size_t>(segment.ack - snd_una_, unsent_.size());
  unsent_.consume(data_acked);
  snd_una_ = segment.ack;
  if (seq_lt(snd_nxt_, snd_una_)) snd_nxt_ = snd_una_;
  if (timed_ && seq_ge(segment.ack, timed_->first)) {
    update_rtt(now - timed_->second);
    timed_.reset();
  }
  retries_ = 0;
  cwnd_ = std::min(cwnd_ + data_acked, kMaxCongestionWindow);
  retransmit_at_.reset();
  if (snd_una_ != snd_max_) retransmit_at_ = now + rto_;
  if (!fin_was_acked && fin_acked()) on_our_fin_acked(now);
  return true;
}

void TcpConnection::on_our_fin_acked(TimePoint now) {
  switch (state_) {
    case TcpState::FinWait1:
      state_ = TcpState::FinWait2;
      close_at_ = now + config_.timings.fin_wait2_limit;
      break;
    case TcpState::Closing:
      enter_time_wait(now);
      break;
    case TcpState::LastAck:
      become_closed(std::nullopt);
      break;
    default:
      break;
  }
}

void TcpConnection::enter_time_wait(TimePoint now) {
  state_ = TcpState::TimeWait;
  retransmit_at_.reset();
  persist_at_.reset();
  close_at_ = now + config_.timings.time_wait;
}

void TcpConnection::process_data(const TcpSegment& segment, TimePoint now, bool& need_ack) {
  if (!receiving(state_) || peer_closed_) return;
  std::span<const std::uint8_t> payload = segment.payload;
  std::uint32_t seq = segment.seq;
  if (seq_lt(seq, rcv_nxt_)) {
    // Already have the front of it.
    const std::size_t skip = std::min<std::size_t>(rcv_nxt_ - seq, payload.size());
    payload = payload.subspan(skip);
    seq += static_cast<std::uint32_t>(skip);
  }
  if (seq != rcv_nxt_) {
    // Ahead of a gap: dropped, and the duplicate ACK tells the sender where the gap starts.
    if (!payload.empty() || segment.has(tcp_flag::kFin)) need_ack = true;
    return;
  }
  const std::size_t space = app_closed_ ? payload.size() : config_.receive_buffer - received_.size();
  const std::size_t taken = std::min(payload.size(), space);
  if (taken > 0) {
    if (!app_closed_) received_.append(payload.first(taken));
    rcv_nxt_ += static_cast<std::uint32_t>(taken);
  }
  if (!payload.empty()) need_ack = true;
  if (!segment.has(tcp_flag::kFin) || taken != payload.size()) return;
  rcv_nxt_ += 1;
  peer_closed_ = true;
  need_ack = true;
  switch (state_) {
    case TcpState::Established:
      state_ = TcpState::CloseWait;
      break;
    case TcpState::FinWait1:
      state_ = TcpState::Closing;
      break;
    case TcpState::FinWait2:
      enter_time_wait(now);
      break;
    default:
      break;
  }
}

}  // namespace tessavo::ios::usertcp
