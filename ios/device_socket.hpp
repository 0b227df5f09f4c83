#pragma once
// One byte stream to the multiplexer, and through it to a port of a device, optionally under TLS
// with the pair record's certificates. Every step has a deadline: a peer that stops answering
// fails the step as "device socket io failed" instead of holding the command for ever.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "common/result.hpp"
#include "ios/mux_address.hpp"
#include "ios/pair_record.hpp"

namespace tessavo::ios {

inline constexpr std::chrono::milliseconds kDefaultStepTimeout{10'000};

class DeviceSocket {
 public:
  // Connects to the multiplexer. Fails with "device socket io failed".
  static boost::asio::awaitable<Result<DeviceSocket>> connect(MuxAddress address,
                                                              std::chrono::milliseconds step_timeout);

  DeviceSocket(DeviceSocket&&) noexcept;
  DeviceSocket& operator=(DeviceSocket&&) noexcept;
  ~DeviceSocket();

  boost::asio::awaitable<Status> write(std::string_view bytes);
  boost::asio::awaitable<Result<std::string>> read_exact(std::size_t count);
  // TLS as the client, with the host's certificate and key; the device must show the record's
  // DeviceCertificate, byte for byte. Fails with "TLS error".
  boost::asio::awaitable<Status> start_tls(const PairRecord& record);
  bool tls_active() const;
  // One read and one whole write without the step deadline, on the TLS stream when there is one:
  // for a stream that is idle for long by nature (the device tunnel), whose user keeps its own
  // deadlines. A read and a write may be outstanding at the same time; close() ends both.
  boost::asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> read_some_without_deadline(
      boost::asio::mutable_buffer buffer);
  boost::asio::awaitable<boost::system::error_code> write_all_without_deadline(
      boost::asio::const_buffer bytes);
  std::chrono::milliseconds step_timeout() const;
  void close();

 private:
  struct State;
  explicit DeviceSocket(std::unique_ptr<State> state);
  // One read or write, on the TLS stream when there is one, within the step's deadline.
  template <typename Transfer>
  boost::asio::awaitable<Status> transfer(Transfer transfer);
  std::unique_ptr<State> state_;
};

}  // namespace tessavo::ios
