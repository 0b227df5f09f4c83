#pragma once
// A FIFO of bytes read from the front and appended at the back, kept in one vector so a segment's
// payload is a plain span. Consumed space is reclaimed once it outweighs what is still held.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tessavo::ios::usertcp {

class ByteQueue {
 public:
  std::size_t size() const { return bytes_.size() - head_; }
  bool empty() const { return size() == 0; }

  void append(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }

  // Bytes [offset, offset + count) counted from the front; the caller keeps inside size().
  std::span<const std::uint8_t> view(std::size_t offset, std::size_t count) const {
    return std::span<const std::uint8_t>(bytes_.data() + head_ + offset, count);
  }

  void consume(std::size_t count) {
    head_ += std::min(count, size());
    if (head_ == bytes_.size()) {
      bytes_.clear();
      head_ = 0;
    } else if (head_ > kCompactAfter && head_ > size()) {
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }

  // Copies up to out.size() bytes from the front and consumes them.
  std::size_t take(std::span<std::uint8_t> out) {
    const std::size_t count = std::min(out.size(), size());
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(head_), count, out.begin());
    consume(count);
    return count;
  }

  void clear() {
    bytes_.clear();
    head_ = 0;
  }

 private:
  static constexpr std::size_t kCompactAfter = 64 * 1024;
  std::vector<std::uint8_t> bytes_;
  std::size_t head_ = 0;
};

}  // namespace tessavo::ios::usertcp
