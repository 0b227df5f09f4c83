#include "ios/lockdown_client.hpp"

#include "ios/ios_error.hpp"
#include "ios/plist_frames.hpp"

namespace tessavo::ios {

namespace asio = boost::asio;

asio::awaitable<Result<Plist>> LockdownClient::exchange(Plist request) {
  auto sent = co_await send_plist(socket_, request.get());
  if (!sent.ok()) co_return make_error(sent.error());
  auto answer = co_await receive_plist(socket_, kMaxLockdownMessage);
  if (!answer.ok()) co_return make_error(answer.error());
  auto checked = check_lockdown_answer(answer.value().get());
  if (!checked.ok()) co_return make_error(checked.error());
  co_return std::move(answer).value();
}

asio::awaitable<Result<Plist>> LockdownClient::get_value(std::optional<std::string> key,
                                                         std::optional<std::string> domain) {
  auto answer = co_await exchange(lockdown_get_value_request(label_, std::move(key), std::move(domain)));
  if (!answer.ok()) co_return make_error(answer.error());
  plist_t value = dict_get(answer.value().get(), "Value");
  if (value == nullptr) co_return unexpected_response("missing Value in GetValue response");
  auto copy = exact_copy(value);
  if (!copy) co_return unexpected_response("GetValue response holds a text with a NUL character");
  co_return std::move(*copy);
}

asio::awaitable<Status> LockdownClient::start_session(const PairRecord& record) {
  auto answer = co_await exchange(lockdown_start_session_request(label_, record.host_id, record.system_buid));
  if (!answer.ok()) co_return make_error(answer.error());
  auto ssl = check_session_ssl(answer.value().get());
  if (!ssl.ok()) co_return ssl;
  co_return co_await socket_.start_tls(record);
}

asio::awaitable<Result<ServiceEndpoint>> LockdownClient::start_service(std::string service) {
  auto answer = co_await exchange(lockdown_start_service_request(label_, service));
  if (!answer.ok()) co_return make_error(answer.error());
  co_return service_endpoint(answer.value().get());
}

}  // namespace tessavo::ios
