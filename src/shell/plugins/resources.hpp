#pragma once
// Handles that commands hand to pages (open stores, HTTP requests), closed with
// "plugin:resources|close".
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace tessavo::shell {

class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(mutex_);
    std::uint32_t rid = next_++;
    items_.emplace(rid, std::move(resource));
    return rid;
  }

  template <typename T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(rid);
    return it == items_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
  }

  template <typename T, typename Predicate>
  std::pair<std::uint32_t, std::shared_ptr<T>> find_if(Predicate predicate) const {
    std::lock_guard lock(mutex_);
    for (const auto& [rid, item] : items_) {
      if (auto typed = std::dynamic_pointer_cast<T>(item); typed && predicate(*typed)) return {rid, typed};
    }
    return {0, nullptr};
  }

  bool close(std::uint32_t rid) {
    std::lock_guard lock(mutex_);
    return items_.erase(rid) > 0;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<Resource>> items_;
  std::uint32_t next_ = 1;
};

}  // namespace tessavo::shell
