#include "ios/installed_apps.hpp"

#include "ios/service_exchange.hpp"

namespace tessavo::ios {

namespace asio = boost::asio;

asio::awaitable<IosResult<std::vector<App>>> list_apps(std::optional<std::string> udid,
                                                       DeviceClientOptions options) {
  co_return co_await query_device_service<std::vector<App>>(
      std::move(udid), options, kInstallationProxyService, app_lookup_request(), apps_from_lookup_answer);
}

}  // namespace tessavo::ios
