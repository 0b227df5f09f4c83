#include "ios/webinspector/web_inspector_bridge.hpp"
#include "common/use_tuple.hpp"

#include <unistd.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <cstdio>
#include <exception>
#include <memory>
#include <utility>
#include <variant>

#include "common/utf8.hpp"
#include "ios/rsd/timed_io.hpp"
#include "ios/webinspector/block_queue.hpp"
#include "ios/webinspector/connection_identifier.hpp"
#include "ios/webinspector/detached_thread.hpp"
#include "ios/webinspector/devtools_client_socket.hpp"
#include "ios/webinspector/tunnel_thread.hpp"
#include "ios/webinspector/webview_listing.hpp"
#include "ios/webinspector/wir_vocabulary.hpp"

namespace tessavo::ios::webinspector {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

// The device reader stops at once when asked; this only bounds the wait for it.
constexpr std::chrono::milliseconds kReaderStopLimit{2000};
// How long the last message to the page may take to be acknowledged before the tunnel goes, and how
// often that is looked at.
constexpr std::chrono::milliseconds kLastWriteLimit{2000};
constexpr std::chrono::milliseconds kLastWriteCheck{10};

// The device reader task: whether it runs, and a timer that is cancelled (never expires) when it ends,
// for whoever waits for that.
struct ReaderControl {
  explicit ReaderControl(const asio::any_io_executor& executor)
      : ended_signal(executor, std::chrono::steady_clock::time_point::max()) {}
  bool started = false;
  bool ended = false;
  asio::steady_timer ended_signal;
  asio::cancellation_signal stop;

  void mark_ended() {
    ended = true;
    ended_signal.cancel();
  }
};

// Everything of one bridge once its client is in and the device connection is open. It lives in the
// session's frame; every activity of the bridge ends before the session does.
struct Bridge {
  Bridge(const asio::any_io_executor& executor, std::unique_ptr<DevToolsSocket> client_socket,
         WebInspectorConnection connection, std::size_t queue_bytes, BridgeQueuePeaks* peaks)
      : client(std::move(client_socket)),
        to_device(executor, kBridgeChannelEntries, queue_bytes, peaks ? &peaks->to_device : nullptr),
        to_client(executor, kBridgeChannelEntries, queue_bytes, peaks ? &peaks->to_client : nullptr),
        device(std::move(connection)),
        reader(executor) {}

  std::unique_ptr<DevToolsSocket> client;
  BlockQueue to_device;
  BlockQueue to_client;
  WebInspectorConnection device;
  ReaderControl reader;
};

asio::awaitable<bool> cancelled() {
  asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

// The reader task: the page's messages for the client, until the device stream ends or fails. It has
// no timer: a page may stay silent for as long as it likes. Other selectors are dropped unread.
asio::awaitable<void> forward_device_data(WirChannel<usertcp::TcpStream>* channel, BlockQueue* to_client) {
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    auto frame = channel->reader().next();
    if (!frame.ok()) co_return;
    if (frame.value()) {
      auto message = decode_wir_body(*frame.value());
      if (!message.ok()) co_return;
      auto data = page_sent_data(message.value());
      if (!data) continue;
      if (co_await to_client->send(std::move(*data))) co_return;
      continue;
    }
    auto [read_error, got] = co_await channel->stream().async_read_some(asio::buffer(buffer), kUseTuple);
    if (read_error) co_return;
    channel->reader().feed(std::string_view(buffer.data(), got));
  }
}

asio::awaitable<void> stop_reader(ReaderControl* reader) {
  if (!reader->started || reader->ended) co_return;
  reader->stop.emit(asio::cancellation_type::terminal);
  if (reader->ended) co_return;
  reader->ended_signal.expires_after(kReaderStopLimit);
  co_await reader->ended_signal.async_wait(kUseTuple);
}

// The tunnel's TCP/IP stack lives in this process: dropping it loses whatever the device has not
// acknowledged yet, where a kernel socket would still deliver it. Waits until all of it is.
asio::awaitable<void> await_acknowledged(usertcp::TcpStream* stream) {
  asio::steady_timer pause(co_await asio::this_coro::executor);
  const auto limit = std::chrono::steady_clock::now() + kLastWriteLimit;
  while (stream->snapshot().queued > 0 && std::chrono::steady_clock::now() < limit) {
    pause.expires_after(kLastWriteCheck);
    co_await pause.async_wait(kUseTuple);
  }
}

// The page work: the opening exchanges, the socket setup, then the client's blocks to the page until
// the client's channel closes, a send fails or the reader ends; then the page is told the socket
// closed. When the bridge ends first for another reason, this is abandoned where it stands.
asio::awaitable<std::optional<std::string>> open_and_forward_page(Bridge* bridge, WebInspectorTarget target,
                                                                  std::chrono::milliseconds frame_timeout) {
  WebInspectorConnection& device = bridge->device;
  auto apps = co_await get_connected_applications(device.stream, device.connection_id, frame_timeout);
  if (!apps.ok()) co_return ios_error_message(apps.error());
  // Only asked because a device opens no page socket before it was asked for the listing; neither the
  // pages nor a failure matter here.
  (void)co_await forward_get_listing(device.stream, device.connection_id, target.app_id, frame_timeout);
  if (co_await cancelled()) co_return std::nullopt;

  auto sender = new_connection_identifier();
  if (!sender.ok()) {
    co_return ios_error_message(IosError{IosErrorKind::UnexpectedWebInspectorMessage, sender.error(), {}});
  }
  const WirPageAddress page{target.app_id, device.connection_id, target.page_id, sender.value()};
  auto setup = co_await send_forward_socket_message(device.stream, wir_selector::kForwardSocketSetup,
                                                    forward_socket_setup_argument(page));
  if (!setup.ok()) co_return ios_error_message(setup.error());

  ReaderControl* reader = &bridge->reader;
  reader->started = true;
  asio::co_spawn(co_await asio::this_coro::executor, forward_device_data(&device.stream, &bridge->to_client),
                 asio::bind_cancellation_slot(reader->stop.slot(),
                                              [reader](std::exception_ptr) { reader->mark_ended(); }));

  // Each pass forwards one block of the client's; blocks sent before the setup were queued and go first.
  while (!reader->ended) {
    auto next = co_await (bridge->to_device.receive() || reader->ended_signal.async_wait(kUseTuple));
    if (co_await cancelled()) co_return std::nullopt;
    if (next.index() == 1) break;
    auto [closed, block] = std::get<0>(std::move(next));
    if (closed) break;
    auto sent = co_await send_forward_socket_message(device.stream, wir_selector::kForwardSocketData,
                                                     forward_socket_data_argument(page, block));
    if (!sent.ok()) break;
  }
  if (co_await cancelled()) co_return std::nullopt;
  auto told = co_await send_forward_socket_message(device.stream, wir_selector::kForwardDidClose,
                                                   forward_did_close_argument(page));
  if (told.ok()) co_await await_acknowledged(&device.stream.stream());
  co_await stop_reader(reader);
  co_return std::nullopt;
}

// The client's messages, text and binary alike, as byte blocks for the page. Ping and Pong are
// answered and dropped by the WebSocket layer.
asio::awaitable<void> read_client_messages(Bridge* bridge) {
  beast::flat_buffer buffer;
  for (;;) {
    auto [read_error, bytes] = co_await bridge->client->async_read(buffer, kUseTuple);
    if (read_error) co_return;
    std::string block = beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    if (co_await bridge->to_device.send(std::move(block))) co_return;
  }
}

// The page's messages to the client, one text message each; bytes that are not UTF-8 become U+FFFD.
asio::awaitable<void> relay_device_messages(Bridge* bridge) {
  for (;;) {
    auto [receive_error, block] = co_await bridge->to_client.receive();
    if (receive_error) co_return;
    const std::string text = utf8_lossy(block);
    bridge->client->text(true);
    auto [write_error, written] = co_await bridge->client->async_write(asio::buffer(text), kUseTuple);
    if (write_error) co_return;
  }
}

void report_failure(const WebInspectorBridgeOptions& options, const std::string& text) {
  const std::string line = kBridgeReportPrefix + text;
  if (options.report) {
    options.report(line);
    return;
  }
  std::fputs((line + "\n").c_str(), stderr);
}

// Connections until one is an allowed DevTools client or the deadline passes. One that is turned
// away (another origin, a port scan that connects and leaves, anything but an upgrade) is reported
// and the wait goes on, so that it cannot take the bridge from the front end.
asio::awaitable<Result<std::unique_ptr<DevToolsSocket>>> await_devtools_client(
    tcp::acceptor& listener, const WebInspectorBridgeOptions& options) {
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer deadline(executor, options.accept_timeout);
  for (;;) {
    tcp::socket socket(executor);
    auto accepted = co_await (listener.async_accept(socket, kUseTuple) || deadline.async_wait(kUseTuple));
    if (accepted.index() == 1) co_return make_error(kNoDebuggerInTime);
    if (auto [accept_error] = std::get<0>(accepted); accept_error)
      co_return make_error(accept_error.message());
    auto client = co_await accept_devtools_client(std::move(socket), options.allowed_origins);
    if (client.ok()) co_return client;
    report_failure(options, client.error());
  }
}

}  // namespace

Json to_json(const WebInspectorProxy& proxy) {
  Json out = Json::object();
  out["port"] = proxy.port;
  return out;
}

asio::awaitable<IosResult<Unit>> send_forward_socket_message(WirChannel<usertcp::TcpStream>& channel,
                                                             std::string selector, Plist argument) {
  auto frame = encode_wir_frame(selector, std::move(argument));
  if (!frame.ok()) co_return IosError{IosErrorKind::UnexpectedWebInspectorMessage, frame.error(), {}};
  auto sent = co_await rsd::write_all_until(channel.stream(), frame.value(),
                                            std::chrono::steady_clock::now() + kWirWriteTimeout);
  if (!sent.ok()) co_return IosError{IosErrorKind::WebInspectorClosed, {}, {}};
  co_return Unit{};
}

asio::awaitable<std::optional<std::string>> run_web_inspector_proxy_session(
    WebInspectorTarget target, tcp::acceptor listener, WebInspectorBridgeOptions options) {
  const auto executor = co_await asio::this_coro::executor;
  auto client = co_await await_devtools_client(listener, options);
  if (!client.ok()) co_return client.error();
  auto device = co_await connect_web_inspector(target.udid, options.connect);
  if (!device.ok()) co_return ios_error_message(device.error());

  Bridge bridge(executor, std::move(client).value(), std::move(device).value(), options.queue_bytes,
                options.queue_peaks.get());
  auto ended = co_await (open_and_forward_page(&bridge, target, options.frame_timeout) ||
                         read_client_messages(&bridge) || relay_device_messages(&bridge));
  // An abandoned page work leaves the reader running; it must end before what it uses goes.
  co_await stop_reader(&bridge.reader);
  if (ended.index() == 0) co_return std::get<0>(std::move(ended));
  co_return std::nullopt;
}

void web_inspector_thread_main(WebInspectorTarget target, tcp::acceptor::native_handle_type listener_handle,
                               WebInspectorBridgeOptions options) {
  std::optional<asio::io_context> runtime;
  try {
    runtime.emplace(1);
  } catch (const std::exception& error) {
    tunnel_fatal("failed to build the web inspector runtime", error.what());
  }
  tcp::acceptor listener(*runtime);
  boost::system::error_code adopt_error;
  listener.assign(tcp::v4(), listener_handle, adopt_error);
  if (adopt_error) tunnel_fatal("failed to adopt the ws listener", adopt_error.message());

  std::optional<std::string> failure;
  asio::co_spawn(*runtime, run_web_inspector_proxy_session(std::move(target), std::move(listener), options),
                 [&](std::exception_ptr error, std::optional<std::string> outcome) {
                   failure = std::move(outcome);
                   if (error) {
                     try {
                       std::rethrow_exception(error);
                     } catch (const std::exception& e) {
                       failure = e.what();
                     } catch (...) {
                       failure = "the bridge failed";
                     }
                   }
                   runtime->stop();
                 });
  try {
    runtime->run();
  } catch (const std::exception& error) {
    failure = error.what();
  }
  // Whatever is still on the runtime (a reader that did not stop) goes with it.
  runtime.reset();
  if (failure) report_failure(options, *failure);
}

Result<WebInspectorProxy> start_web_inspector_proxy(WebInspectorTarget target,
                                                    WebInspectorBridgeOptions options) {
  // The listener is made here, on a runtime of its own, and handed to the bridge's runtime as a
  // descriptor: the port is known before the thread starts.
  asio::io_context maker(1);
  tcp::acceptor acceptor(maker);
  boost::system::error_code error;
  const tcp::endpoint where(asio::ip::address_v4::loopback(), 0);
  acceptor.open(where.protocol(), error);
  if (!error) acceptor.bind(where, error);
  if (!error) acceptor.listen(128, error);
  if (error) return make_error(error.message());
  acceptor.non_blocking(true, error);
  const tcp::endpoint local = error ? tcp::endpoint() : acceptor.local_endpoint(error);
  if (error) return make_error(error.message());
  const auto handle = acceptor.release(error);
  if (error) return make_error(error.message());

  Status started = start_detached_thread(
      kBridgeThreadStack, [target = std::move(target), handle, options = std::move(options)]() mutable {
        web_inspector_thread_main(std::move(target), handle, std::move(options));
      });
  if (!started.ok()) {
    ::close(handle);
    return make_error(started.error());
  }
  return WebInspectorProxy{local.port()};
}

}  // namespace tessavo::ios::webinspector
