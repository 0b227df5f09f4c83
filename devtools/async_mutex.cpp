#include "devtools/async_mutex.hpp"

#include <boost/asio/use_awaitable.hpp>

namespace tessavo::devtools {

boost::asio::awaitable<void> AsyncMutex::lock() {
  co_await slot_.async_send(boost::system::error_code{}, boost::asio::use_awaitable);
}

void AsyncMutex::unlock() {
  slot_.try_receive([](boost::system::error_code) {});
}

}  // namespace tessavo::devtools
