#pragma once
// The Web Inspector bridge: a WebSocket endpoint on loopback whose one DevTools client is carried to
// one page of an app on an iOS device. Each bridge has a thread and a single-threaded runtime of its
// own; it ends when either side goes away, when opening the page fails, or when no client came in
// time. Its only report is a line on standard error for a failure.
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "devtools/relay_addressing.hpp"
#include "ios/ios_error.hpp"
#include "ios/webinspector/web_inspector_connection.hpp"
#include "ios/webinspector/wir_channel.hpp"
#include "ios/webinspector/wir_messages.hpp"

namespace tessavo::ios::webinspector {

inline constexpr std::chrono::milliseconds kDebuggerConnectTimeout{30'000};
inline constexpr std::size_t kBridgeThreadStack = 32u << 20;
// Byte blocks queued each way before the side that fills them waits.
inline constexpr std::size_t kBridgeChannelEntries = 256;
// Bytes queued each way before the side that fills them waits; a larger message passes once nothing
// else is queued, so a page that sends faster than its client reads holds at most this or one
// message (up to 64 MiB) in the bridge.
inline constexpr std::size_t kBridgeQueueBytes = 16u << 20;
inline constexpr const char* kNoDebuggerInTime = "no debugger connected in time";
inline constexpr const char* kBridgeReportPrefix = "[ios-webinspector-proxy] ";

struct WebInspectorTarget {
  std::optional<std::string> udid;
  std::string app_id;
  std::uint32_t page_id = 0;
};

// The most bytes each of a bridge's queues held at once so far, kept up to date while it runs.
struct BridgeQueuePeaks {
  std::atomic<std::size_t> to_device{0};
  std::atomic<std::size_t> to_client{0};
};

struct WebInspectorBridgeOptions {
  WebInspectorConnectOptions connect;
  // How long the bridge waits for an allowed client; connections turned away meanwhile are reported
  // and do not end the wait.
  std::chrono::milliseconds accept_timeout = kDebuggerConnectTimeout;
  std::chrono::milliseconds frame_timeout = kWirFrameTimeout;
  // Browser origins allowed to open the bridge; an upgrade without an Origin is always let in.
  std::vector<std::string> allowed_origins{std::string(devtools::kBundledFrontendOrigin)};
  // Where a failed bridge's line goes (without its line break); standard error when empty.
  std::function<void(const std::string&)> report;
  std::size_t queue_bytes = kBridgeQueueBytes;
  // Where the bridge keeps its queues' peaks, when set (tests watch them from their own thread).
  std::shared_ptr<BridgeQueuePeaks> queue_peaks;
};

struct WebInspectorProxy {
  std::uint16_t port = 0;
};
Json to_json(const WebInspectorProxy& proxy);

// Listens on 127.0.0.1 at a port of the system's choice and starts the bridge's thread; answers at
// once, before the device is contacted. Fails with the system's text when the listener cannot be
// opened or the thread cannot be started.
Result<WebInspectorProxy> start_web_inspector_proxy(WebInspectorTarget target,
                                                    WebInspectorBridgeOptions options = {});

// The bridge thread's body: its runtime, the bridge on it, then the report of a failure.
void web_inspector_thread_main(WebInspectorTarget target,
                               boost::asio::ip::tcp::acceptor::native_handle_type listener,
                               WebInspectorBridgeOptions options);

// The bridge on `listener` (already listening, on the calling runtime). Ends with nothing on success,
// else the failure text.
boost::asio::awaitable<std::optional<std::string>> run_web_inspector_proxy_session(
    WebInspectorTarget target, boost::asio::ip::tcp::acceptor listener, WebInspectorBridgeOptions options);

// One forward-socket message after the socket setup. A failed write is "the device closed the Web
// Inspector connection."; the write error itself is dropped.
boost::asio::awaitable<IosResult<Unit>> send_forward_socket_message(WirChannel<usertcp::TcpStream>& channel,
                                                                    std::string selector, Plist argument);

}  // namespace tessavo::ios::webinspector
