#include "ios/service_exchange.hpp"

#include "ios/plist_frames.hpp"

namespace tessavo::ios {

boost::asio::awaitable<Result<Plist>> service_request(ServiceConnection& service, Plist request) {
  auto sent = co_await send_plist(service.socket, request.get());
  if (!sent.ok()) co_return make_error(sent.error());
  co_return co_await receive_plist(service.socket, kMaxServiceMessage);
}

}  // namespace tessavo::ios
