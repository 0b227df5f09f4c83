#include "android/scrcpy/stream_reader.hpp"

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstdio>
#include <vector>

#include "android/scrcpy/frame_payload.hpp"
#include "android/scrcpy/nal_cutter.hpp"
#include "common/os_error.hpp"

namespace tessavo::android::scrcpy {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kRetryDelay = std::chrono::milliseconds(500);
constexpr std::uint64_t kQuietTotal = 1000;       // every read is logged up to this total
constexpr std::uint64_t kProgressStep = 100000;   // then once per this many bytes
constexpr std::size_t kLoggedUnitMaxSize = 9999;  // larger units are not logged one by one

// The stop's slot, so that a stop cancels the wait; errors come back as values. After the wait,
// `waited` must take the operation's handler out of the slot again: a completed operation leaves it
// there, pointing at an I/O object that may be gone when a stop comes later.
auto stoppable(StreamStop& stop) {
  return asio::bind_cancellation_slot(stop.slot(), asio::as_tuple(asio::use_awaitable));
}
void waited(StreamStop& stop) {
  stop.slot().clear();
}

std::string error_text(const error_code& error) {
  if (error.category() == boost::system::system_category()) return os_error_text(error.value());
  return error.message();
}

void print(const std::function<void(const std::string&)>& sink, const std::string& line) {
  if (sink) sink(line);
}

// The connection, or the last attempt's error (operation_aborted when stopped).
asio::awaitable<error_code> connect(StreamTask task, tcp::socket& socket, std::uint16_t port) {
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  asio::steady_timer timer(socket.get_executor());
  for (int attempt = 1;; ++attempt) {
    error_code ignored;
    socket.close(ignored);
    auto [error] = co_await socket.async_connect(endpoint, stoppable(*task.stop));
    waited(*task.stop);
    if (task.stop->requested()) co_return asio::error::operation_aborted;
    if (!error) co_return error_code{};
    print(task.log.out, fmt::format("Connection attempt {} failed: {}", attempt, error_text(error)));
    if (attempt == kConnectAttempts) {
      emit_scrcpy_error(*task.stop, *task.events,
                        fmt::format("Failed to connect after {} attempts: {}. Make sure to run 'adb forward "
                                    "tcp:{} localabstract:scrcpy'",
                                    attempt, error_text(error), port));
      co_return error;
    }
    timer.expires_after(kRetryDelay);
    co_await timer.async_wait(stoppable(*task.stop));
    waited(*task.stop);
    if (task.stop->requested()) co_return asio::error::operation_aborted;
  }
}

struct ReadProgress {
  std::uint64_t total = 0;
  std::uint64_t frames = 0;
};

// Reads until the other side closes, a read fails or the flag is found cleared. Ends early, without
// emitting more, when the stream is stopped.
asio::awaitable<void> read_phase(StreamTask task, tcp::socket& socket) {
  std::vector<std::uint8_t> buffer(kReadBufferSize);
  NalCutter cutter;
  FramePayload payload;
  ReadProgress progress;
  EventSink& events = *task.events;

  const PieceHandler send_piece = [&](PieceKind kind, std::span<const std::uint8_t> piece) {
    if (kind == PieceKind::Overflow) {
      print(task.log.out, fmt::format("Buffer overflow, sending {} bytes", piece.size()));
    } else if (piece.size() <= kLoggedUnitMaxSize) {
      print(task.log.out, fmt::format("Sending NAL unit: {} bytes", piece.size()));
    }
    emit_scrcpy_frame(*task.stop, events, payload, piece, progress.frames++);
  };

  while (task.state->streaming() && !task.stop->requested()) {
    auto [error, n] = co_await socket.async_read_some(asio::buffer(buffer), stoppable(*task.stop));
    waited(*task.stop);
    if (task.stop->requested()) co_return;
    if (error == asio::error::eof || (!error && n == 0)) {
      print(task.log.out, fmt::format("Stream ended (connection closed) after {} bytes", progress.total));
      emit_scrcpy_error(
          *task.stop, events,
          progress.total == 0
              ? std::string("Connection closed immediately. Check server parameters: use "
                            "send_device_meta=false send_frame_meta=false")
              : fmt::format("Connection closed after {} bytes. Server may have stopped.", progress.total));
      break;
    }
    if (error) {
      const std::string message = fmt::format("Read error: {}", error_text(error));
      print(task.log.err, message);
      emit_scrcpy_error(*task.stop, events, message);
      break;
    }
    progress.total += n;
    if (progress.total <= kQuietTotal || progress.total % kProgressStep < n) {
      print(task.log.out, fmt::format("Read {} bytes (total: {})", n, progress.total));
    }
    cutter.feed(std::span<const std::uint8_t>(buffer.data(), n), send_piece);
  }
  if (task.stop->requested()) co_return;

  if (!cutter.pending().empty()) {
    print(task.log.out, fmt::format("Sending final {} bytes", cutter.pending().size()));
    emit_scrcpy_frame(*task.stop, events, payload, cutter.pending(), progress.frames);
  }
  task.stop->emit(events, kStoppedEvent, Json(nullptr));
  print(task.log.out, fmt::format("Stream stopped, total bytes: {}", progress.total));
}

}  // namespace

StreamLog console_log() {
  return StreamLog{[](const std::string& line) {
                     fmt::print(stdout, "{}\n", line);
                     std::fflush(stdout);  // progress shows as it happens, also through a pipe
                   },
                   [](const std::string& line) { fmt::print(stderr, "{}\n", line); }};
}

void emit_scrcpy_frame(StreamStop& stop, EventSink& events, FramePayload& payload,
                       std::span<const std::uint8_t> unit, std::uint64_t timestamp) {
  if (stop.requested()) return;  // spares building a payload nobody will see
  stop.emit(events, kFrameEvent, payload.fill(unit, timestamp));
}

void emit_scrcpy_error(StreamStop& stop, EventSink& events, const std::string& message) {
  Json payload(Json::value_t::object);
  payload["message"] = message;
  stop.emit(events, kErrorEvent, payload);
}

asio::awaitable<void> run_scrcpy_stream(StreamTask task, std::uint16_t port) {
  if (!task.events) task.events = std::make_shared<NullEventSink>();
  print(task.log.out, fmt::format("Connecting to scrcpy server at 127.0.0.1:{}", port));
  tcp::socket socket(co_await asio::this_coro::executor);
  const error_code failure = co_await connect(task, socket, port);
  if (task.stop->requested()) co_return;
  if (failure) {
    print(task.log.err, fmt::format("Stream error: {}", error_text(failure)));
    task.state->finished(*task.stop);
    co_return;
  }
  print(task.log.out, "Connected to scrcpy server");
  Json device_info(Json::value_t::object);
  device_info["device_name"] = "Android Device";
  task.stop->emit(*task.events, kDeviceInfoEvent, device_info);

  co_await read_phase(task, socket);
  if (task.stop->requested()) co_return;
  task.state->finished(*task.stop);
}

}  // namespace tessavo::android::scrcpy
