#include "src/shell/plugins/line_cutter.hpp"

namespace tessavo::shell {
namespace {

// The longest prefix of at most `limit` bytes that does not end inside a UTF-8 sequence.
std::size_t character_boundary(std::string_view text, std::size_t limit) {
  if (limit >= text.size()) return text.size();
  std::size_t end = limit;
  while (end > 0 && limit - end < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80 ? limit : end;
}

}  // namespace

std::string LineCutter::marker(std::size_t max_line_bytes) {
  return "… [line cut after " + std::to_string(max_line_bytes) + " bytes]";
}

void LineCutter::feed(std::string_view chunk, const Emit& emit) {
  while (!chunk.empty()) {
    std::size_t end = chunk.find('\n');
    take(chunk.substr(0, end));
    if (end == std::string_view::npos) return;
    complete(emit);
    chunk.remove_prefix(end + 1);
  }
}

void LineCutter::finish(const Emit& emit) {
  if (!pending_.empty() || cut_) complete(emit);
}

void LineCutter::take(std::string_view piece) {
  if (cut_) return;
  std::size_t room = max_ + 1 - pending_.size();
  if (piece.size() <= room) {
    pending_.append(piece);
    return;
  }
  pending_.append(piece.substr(0, room));
  cut_ = true;
}

void LineCutter::complete(const Emit& emit) {
  std::string line = std::move(pending_);
  pending_.clear();
  if (!cut_ && !line.empty() && line.back() == '\r') line.pop_back();
  if (cut_ || line.size() > max_) {
    line.resize(character_boundary(line, max_));
    line += marker(max_);
  }
  cut_ = false;
  emit(std::move(line));
}

}  // namespace tessavo::shell
