#include "android/scrcpy/scrcpy_state.hpp"

#include <boost/asio/post.hpp>

namespace tessavo::android::scrcpy {

namespace asio = boost::asio;

void StreamStop::request() {
  {
    // Waits for an emission in progress, so that none follows the return.
    std::lock_guard lock(emit_mutex_);
    requested_.store(true);
  }
  // The signal belongs to the task's strand: emitted there, it cancels the wait the task is in, or
  // finds none when the task is between waits or done (it then sees the request itself).
  asio::post(strand_, [self = shared_from_this()] { self->signal_.emit(asio::cancellation_type::terminal); });
}

void StreamStop::emit(EventSink& events, std::string_view event, const Json& payload) {
  std::lock_guard lock(emit_mutex_);
  if (requested_.load()) return;
  try {
    events.emit(event, payload);
  } catch (...) {
    // A failed emission is ignored; the stream goes on.
  }
}

ScrcpyState& ScrcpyState::process_wide() {
  // Never destroyed: a task still running at exit may point at it.
  static auto* state = new ScrcpyState;
  return *state;
}

bool ScrcpyState::try_begin() {
  return !streaming_.exchange(true);
}

void ScrcpyState::hold(std::shared_ptr<StreamStop> stream) {
  std::lock_guard lock(slot_mutex_);
  slot_ = std::move(stream);
}

void ScrcpyState::stop() {
  std::shared_ptr<StreamStop> taken;
  {
    std::lock_guard lock(slot_mutex_);
    taken = std::move(slot_);
    slot_.reset();
  }
  // The stop goes first: a task between two reads that found the flag cleared would otherwise end
  // as if by itself and still emit its final frame and `scrcpy-stopped`.
  if (taken) taken->request();
  streaming_.store(false);
}

void ScrcpyState::finished(const StreamStop& stream) {
  std::lock_guard lock(slot_mutex_);
  if (slot_.get() == &stream) streaming_.store(false);
}

}  // namespace tessavo::android::scrcpy
