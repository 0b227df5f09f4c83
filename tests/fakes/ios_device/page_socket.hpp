#pragma once
// A fake page's DevTools side that is a real browser page: a WebSocket client of its DevTools address,
// run on a thread of its own. Messages go out in the order given; each message that comes back is
// handed to a callback on that thread.
#include <functional>
#include <memory>
#include <string>

#include "common/result.hpp"

namespace tessavo::fakes {

class PageSocket {
 public:
  // Connects to a ws://127.0.0.1:PORT/... address; `on_message` gets every text or binary message.
  static Result<std::unique_ptr<PageSocket>> open(const std::string& url,
                                                  std::function<void(std::string)> on_message);
  // Closes the connection and joins the thread.
  ~PageSocket();
  PageSocket(const PageSocket&) = delete;
  PageSocket& operator=(const PageSocket&) = delete;

  void send(std::string text);

  struct State;

 private:
  explicit PageSocket(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace tessavo::fakes
