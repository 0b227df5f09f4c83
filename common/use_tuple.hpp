#pragma once
// The completion token for awaiting an operation whose error comes back as a value (error_code first)
// instead of an exception: the road every socket and timer wait takes.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tessavo {

inline constexpr auto kUseTuple = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace tessavo
