#include "ios/webinspector/web_inspector_connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <utility>
#include <variant>

#include "ios/rsd/rsd_client.hpp"
#include "ios/usertcp/ipv6_address.hpp"
#include "ios/webinspector/cdtunnel_packet.hpp"
#include "ios/webinspector/connection_identifier.hpp"
#include "ios/webinspector/device_socket_tunnel.hpp"
#include "ios/webinspector/service_checkin.hpp"
#include "ios/webinspector/wir_messages.hpp"
#include "ios/webinspector/wir_vocabulary.hpp"

namespace tessavo::ios::webinspector {

namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The steps that take a deadline fail on their own when it passes; the guard, a little later, ends
// the ones that have none of their own (lockdown and the tunnel handshake).
constexpr milliseconds kDeadlineGuardMargin{250};
// The check-in's connection belongs to no lockdown client.
constexpr std::string_view kCheckinLabel = "";

enum class Stage { ServiceOpen, TunnelHandshake, Discovery, ServiceConnect, Checkin };

// Where the way in had got to, for the error when the deadline ends it.
struct Progress {
  Stage stage = Stage::ServiceOpen;
};

struct OpenedService {
  usertcp::TcpStream stream;
  usertcp::Stack stack;
};

IosError tunnel_failed(const Error& cause) {
  return IosError{IosErrorKind::TunnelFailed, cause.message, {}};
}

IosError unexpected_wir(std::string detail) {
  return IosError{IosErrorKind::UnexpectedWebInspectorMessage, std::move(detail), {}};
}

milliseconds remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
  return left < milliseconds(1) ? milliseconds(1) : left;
}

IosError timed_out(Stage stage, milliseconds limit) {
  const std::string after = " timed out after " + std::to_string(limit.count()) + " ms";
  switch (stage) {
    case Stage::ServiceOpen:
      return tunnel_failed(make_error("opening the tunnel service" + after));
    case Stage::TunnelHandshake:
      return tunnel_failed(make_error("the tunnel handshake" + after));
    case Stage::Discovery:
      return tunnel_failed(make_error("service discovery" + after));
    case Stage::ServiceConnect:
      return unexpected_wir("connecting to service port:" + after);
    case Stage::Checkin:
      break;
  }
  return unexpected_wir("RSD check-in:" + after);
}

asio::awaitable<Result<CdTunnelParameters>> tunnel_handshake(DeviceSocket& socket) {
  auto sent = co_await socket.write(cdtunnel_handshake_request());
  if (!sent.ok()) co_return make_error(sent.error());
  auto header = co_await socket.read_exact(kCdTunnelHeaderSize);
  if (!header.ok()) co_return make_error(header.error());
  auto length = parse_cdtunnel_header(header.value());
  if (!length.ok()) co_return make_error(length.error());
  auto body = co_await socket.read_exact(length.value());
  if (!body.ok()) co_return make_error(body.error());
  co_return parse_cdtunnel_response(body.value());
}

Result<usertcp::StackConfig> stack_config(const CdTunnelParameters& parameters) {
  auto local = usertcp::parse_ipv6_address(parameters.client_address);
  if (!local.ok()) {
    return unexpected_response("unreadable client address in CDTunnel handshake response: " + local.error());
  }
  auto remote = usertcp::parse_ipv6_address(parameters.server_address);
  if (!remote.ok()) {
    return unexpected_response("unreadable serverAddress in CDTunnel handshake response: " + remote.error());
  }
  usertcp::StackConfig config;
  config.local_address = local.value();
  config.remote_address = remote.value();
  config.mtu = parameters.mtu;
  return config;
}

// Asks the device's service discovery for the Web Inspector's port; the discovery connection is
// closed again.
asio::awaitable<IosResult<std::uint16_t>> discover_web_inspector(usertcp::Stack& stack,
                                                                 std::uint16_t rsd_port,
                                                                 Clock::time_point deadline) {
  auto discovery = co_await stack.connect(rsd_port, remaining(deadline));
  if (!discovery.ok()) co_return tunnel_failed(make_error(discovery.error()));
  auto peer = co_await rsd::rsd_handshake(discovery.value(), remaining(deadline));
  if (!peer.ok()) co_return tunnel_failed(make_error(peer.error()));
  const rsd::RsdService* service = rsd::find_rsd_service(peer.value(), kWebInspectorService);
  if (service == nullptr) co_return IosError{IosErrorKind::NoWebInspectorService, {}, {}};
  auto port = rsd::rsd_service_port(*service);
  if (!port) co_return unexpected_wir("connecting to service port: no port in \"" + service->port + "\"");
  co_return *port;
}

// Everything from the tunnel service to the end of the check-in. The result travels in an optional:
// the race with the deadline needs a value that exists without one.
asio::awaitable<std::optional<IosResult<OpenedService>>> open_web_inspector_service(
    DeviceHandle handle, Clock::time_point deadline, Progress* progress) {
  progress->stage = Stage::ServiceOpen;
  auto service = co_await open_lockdown_service(std::move(handle), kCoreDeviceProxyService);
  if (!service.ok()) co_return tunnel_failed(make_error(service.error()));

  progress->stage = Stage::TunnelHandshake;
  auto parameters = co_await tunnel_handshake(service.value().socket);
  if (!parameters.ok()) co_return tunnel_failed(make_error(parameters.error()));
  auto config = stack_config(parameters.value());
  if (!config.ok()) co_return tunnel_failed(make_error(config.error()));
  usertcp::Stack stack = usertcp::Stack::start(
      co_await asio::this_coro::executor,
      std::make_unique<DeviceSocketTunnel>(std::move(service.value().socket)), config.value());

  progress->stage = Stage::Discovery;
  auto port = co_await discover_web_inspector(stack, parameters.value().server_rsd_port, deadline);
  if (!port.ok()) co_return port.error();

  progress->stage = Stage::ServiceConnect;
  auto stream = co_await stack.connect(port.value(), remaining(deadline));
  if (!stream.ok()) co_return unexpected_wir("connecting to service port: " + stream.error());

  progress->stage = Stage::Checkin;
  auto checked_in = co_await service_checkin(stream.value(), kCheckinLabel, deadline);
  if (!checked_in.ok()) co_return unexpected_wir("RSD check-in: " + checked_in.error());
  co_return OpenedService{std::move(stream).value(), std::move(stack)};
}

}  // namespace

asio::awaitable<IosResult<WebInspectorConnection>> connect_web_inspector(std::optional<std::string> udid,
                                                                         WebInspectorConnectOptions options) {
  auto handle = co_await select_device(std::move(udid), options.device);
  if (!handle.ok()) co_return handle.error();

  const auto deadline = Clock::now() + options.deadline;
  Progress progress;
  asio::steady_timer guard(co_await asio::this_coro::executor, deadline + kDeadlineGuardMargin);
  auto raced = co_await (open_web_inspector_service(std::move(handle).value(), deadline, &progress) ||
                         guard.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (raced.index() == 1) co_return timed_out(progress.stage, options.deadline);
  auto opened = std::move(std::get<0>(raced));
  if (!opened) co_return timed_out(progress.stage, options.deadline);
  if (!opened->ok()) co_return opened->error();

  auto identifier = new_connection_identifier();
  if (!identifier.ok()) co_return unexpected_wir(identifier.error());
  WebInspectorConnection connection{WirChannel<usertcp::TcpStream>(std::move(opened->value().stream)),
                                    std::move(identifier).value(), std::move(opened->value().stack)};
  auto introduced = co_await send_wir_message(connection.stream, wir_selector::kReportIdentifier,
                                              report_identifier_argument(connection.connection_id));
  if (!introduced.ok()) co_return introduced.error();
  co_return std::move(connection);
}

}  // namespace tessavo::ios::webinspector
