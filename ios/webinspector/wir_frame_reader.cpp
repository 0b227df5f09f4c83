#include "ios/webinspector/wir_frame_reader.hpp"

#include "ios/length_prefix.hpp"

namespace tessavo::ios::webinspector {

void WirFrameReader::feed(std::string_view bytes) {
  if (failure_) return;
  buffer_.erase(0, start_);
  start_ = 0;
  buffer_.append(bytes);
}

Result<std::optional<std::string>> WirFrameReader::next() {
  if (failure_) return make_error(*failure_);
  const std::string_view pending = std::string_view(buffer_).substr(start_);
  if (pending.size() < 4) return std::optional<std::string>();
  auto length = parse_length_prefix(pending, max_frame_);
  if (!length.ok()) {
    failure_ = length.error();
    buffer_.clear();
    start_ = 0;
    return make_error(*failure_);
  }
  if (pending.size() - 4 < length.value()) return std::optional<std::string>();
  std::string body(pending.substr(4, length.value()));
  start_ += 4 + length.value();
  return std::optional<std::string>(std::move(body));
}

}  // namespace tessavo::ios::webinspector
