#pragma once
// Managed state: one value per type for the life of the application, readable by any command.
#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>

namespace tessavo::app {

// Seconds since 1970-01-01 UTC when the program started; 0 for a clock set before 1970.
struct AppStartTime {
  mutable std::mutex mutex;
  std::uint64_t seconds = 0;
};

// True when the program was started with the debug flag.
struct DebugMode {
  bool enabled = false;
};

// Whole seconds since 1970 by the wall clock now; 0 before 1970.
std::uint64_t seconds_since_epoch_now();

class StateRegistry {
 public:
  // Registering one type twice is a programming error: the process stops with a message naming it.
  template <typename T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = values_.emplace(std::type_index(typeid(T)), std::move(value));
    if (!inserted) duplicate(typeid(T).name());
  }

  // The registered value, or null when the type was never registered.
  template <typename T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  [[noreturn]] static void duplicate(const char* type_name);
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace tessavo::app
