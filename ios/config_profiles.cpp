#include "ios/config_profiles.hpp"

#include "ios/plist_frames.hpp"

namespace tessavo::ios {

namespace asio = boost::asio;

asio::awaitable<IosResult<std::vector<ConfigProfile>>> list_config_profiles(std::optional<std::string> udid,
                                                                            DeviceClientOptions options) {
  auto handle = co_await select_device(std::move(udid), options);
  if (!handle.ok()) co_return handle.error();
  auto service = co_await open_lockdown_service(std::move(handle).value(), kProfileInstallerService);
  if (!service.ok()) co_return IosError::device_communication(make_error(service.error()));
  Plist request = profile_list_request();
  auto xml = plist_xml(request.get());
  if (!xml.ok()) co_return IosError::config_profile_read("could not encode request: " + xml.error());
  auto sent = co_await service.value().socket.write(encode_length_prefixed(xml.value()));
  if (!sent.ok()) co_return IosError::device_communication(make_error(sent.error()));
  auto bytes = co_await receive_frame(service.value().socket, kMaxServiceMessage);
  if (!bytes.ok()) co_return IosError::device_communication(make_error(bytes.error()));
  co_return config_profiles_from_bytes(bytes.value());
}

}  // namespace tessavo::ios
