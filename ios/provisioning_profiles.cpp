#include "ios/provisioning_profiles.hpp"

#include "ios/service_exchange.hpp"

namespace tessavo::ios {

namespace asio = boost::asio;

asio::awaitable<IosResult<std::vector<Profile>>> list_provisioning_profiles(std::optional<std::string> udid,
                                                                            DeviceClientOptions options) {
  co_return co_await query_device_service<std::vector<Profile>>(
      std::move(udid), options, kProfileAgentService, copy_all_profiles_request(),
      profiles_from_copy_all_answer);
}

}  // namespace tessavo::ios
