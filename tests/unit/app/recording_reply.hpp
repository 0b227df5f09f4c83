#pragma once
#include <condition_variable>
#include <mutex>
#include <optional>

#include "src/app/invocation.hpp"

namespace tessavo::app::testing {

// Records the answer of one call; `wait` blocks (bounded) until it arrives.
class RecordingReply final : public ReplyChannel {
 public:
  struct Answer {
    bool ok;
    Json value;
  };

  std::optional<Answer> wait(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, limit, [this] { return answer_.has_value(); });
    return answer_;
  }
  std::optional<Answer> now() {
    std::lock_guard lock(mutex_);
    return answer_;
  }
  int sends() const { return sends_; }

 protected:
  void send(bool ok, const Json& value) override {
    std::lock_guard lock(mutex_);
    ++sends_;
    answer_ = Answer{ok, value};
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<Answer> answer_;
  int sends_ = 0;
};

}  // namespace tessavo::app::testing
