// Fuzz target: bytes as the device sends them through the tunnel. The first byte chooses the
// reader: one RemoteXPC object, one whole RemoteXPC message, the discovery handshake fed with the
// device's side of the HTTP/2 connection, HTTP/2 frames, or the Web Inspector stream as the bridge
// reads it (frames, message bodies, and the page's data queued toward a client that never reads).
// The second byte, where used, says where the bytes are split between two reads. Nothing may crash,
// hang or grow without bound, however the bytes are made: reading RemoteXPC (the first three
// readers) may hold at most a fixed multiple of the input on the heap at once, and the bridge's
// queue no more than its budget or one message.
#include <algorithm>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "ios/rsd/http2_frames.hpp"
#include "ios/rsd/rsd_handshake.hpp"
#include "ios/rsd/xpc_codec.hpp"
#include "ios/webinspector/block_queue.hpp"
#include "ios/webinspector/wir_frame_reader.hpp"
#include "ios/webinspector/wir_messages.hpp"
#include "tests/support/heap_meter.hpp"

namespace {

namespace asio = boost::asio;
using namespace tessavo::ios;

// What the XPC readers may hold at once: a decoded value costs a few times its encoding (an entry is
// 40 bytes or more for 4 bytes read, and a growing vector briefly holds two copies).
constexpr std::size_t kHeapPerInputByte = 32;
constexpr std::size_t kHeapFixed = 64 * 1024;

void xpc_message(std::string_view bytes) {
  auto size = rsd::xpc_message_size(bytes);
  if (size.ok() && size.value() && *size.value() <= bytes.size()) {
    (void)rsd::decode_xpc_message(bytes.substr(0, *size.value()));
  }
}

void discovery(std::string_view bytes, std::size_t split) {
  rsd::RsdHandshake handshake;
  if (handshake.feed(bytes.substr(0, split)).ok()) (void)handshake.feed(bytes.substr(split));
  (void)handshake.take_output();
  if (handshake.reply()) (void)rsd::rsd_peer_from_handshake(*handshake.reply());
}

void http2_frames(std::string_view bytes, std::size_t split) {
  rsd::Http2FrameCutter cutter;
  cutter.feed(bytes.substr(0, split));
  for (int pass = 0; pass < 2; ++pass) {
    // Each frame takes at least 9 bytes, which bounds the passes.
    for (std::size_t k = 0; k <= bytes.size() / rsd::kHttp2FrameHeaderSize; ++k) {
      auto next = cutter.next();
      if (!next.ok() || !next.value()) break;
      const rsd::Http2Frame& frame = *next.value();
      (void)rsd::parse_http2_settings(frame);
      (void)rsd::parse_http2_window_update(frame);
      (void)rsd::http2_data_content(frame);
      (void)rsd::parse_http2_rst_stream(frame);
      (void)rsd::parse_http2_goaway(frame);
    }
    cutter.feed(bytes.substr(split));
  }
}

// Small, so that a few page messages of a short input can pass it when the queue does not hold
// them back.
constexpr std::size_t kQueueBudget = 256;

struct QueueRun {
  webinspector::BlockQueue* queue;
  std::size_t largest_block = 0;
};

// The bridge's reader: each page message's data goes to the queue, which nobody empties.
asio::awaitable<void> read_into_queue(std::string_view bytes, std::size_t split, QueueRun* run) {
  webinspector::WirFrameReader reader;
  reader.feed(bytes.substr(0, split));
  for (int pass = 0; pass < 2; ++pass) {
    // Each frame takes at least its 4-byte length, which bounds the passes.
    for (std::size_t k = 0; k <= bytes.size() / 4; ++k) {
      auto body = reader.next();
      if (!body.ok() || !body.value()) break;
      auto message = webinspector::decode_wir_body(*body.value());
      if (!message.ok()) continue;
      (void)webinspector::wir_debug_dump(message.value());
      auto data = webinspector::page_sent_data(message.value());
      if (!data) continue;
      run->largest_block = std::max(run->largest_block, data->size());
      if (co_await run->queue->send(std::move(*data))) co_return;
    }
    reader.feed(bytes.substr(split));
  }
}

void web_inspector_stream(std::string_view bytes, std::size_t split) {
  asio::io_context io(1);
  webinspector::BlockQueue queue(io.get_executor(), 256, kQueueBudget);
  QueueRun run{&queue};
  asio::cancellation_signal stop;
  asio::co_spawn(io, read_into_queue(bytes, split, &run),
                 asio::bind_cancellation_slot(stop.slot(), [](std::exception_ptr) {}));
  io.poll();
  if (queue.peak_bytes() > std::max(kQueueBudget, run.largest_block)) __builtin_trap();
  stop.emit(asio::cancellation_type::terminal);
  io.poll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t split = bytes.empty() ? 0 : data[1] % (bytes.size() + 1);
  tessavo::testing::HeapMeter meter;
  switch (data[0] % 5) {
    case 0:
      (void)rsd::decode_xpc_object(bytes);
      break;
    case 1:
      xpc_message(bytes);
      break;
    case 2:
      discovery(bytes, split);
      break;
    case 3:
      http2_frames(bytes, split);
      return 0;
    default:
      web_inspector_stream(bytes, split);
      return 0;
  }
  if (meter.peak() > kHeapPerInputByte * size + kHeapFixed) __builtin_trap();
  return 0;
}
