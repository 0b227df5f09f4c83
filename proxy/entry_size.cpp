#include "proxy/entry_size.hpp"

namespace tessavo::proxy {
namespace {

// A short text lives inside its string; a longer one in an allocation of its capacity.
std::size_t text_allocation(const std::string& text) {
  static const std::size_t inline_capacity = std::string().capacity();
  return text.capacity() > inline_capacity ? text.capacity() + 1 : 0;
}

std::size_t text_allocation(const std::optional<std::string>& text) {
  return text ? text_allocation(*text) : 0;
}

template <typename Pair>
std::size_t pairs_allocation(const std::vector<Pair>& pairs) {
  std::size_t size = pairs.capacity() * sizeof(Pair);
  for (const Pair& pair : pairs) size += text_allocation(pair.name) + text_allocation(pair.value);
  return size;
}

std::size_t request_allocations(const Request& request) {
  std::size_t size = text_allocation(request.method) + text_allocation(request.url) +
                     pairs_allocation(request.headers) + pairs_allocation(request.query_string);
  if (const auto& post = request.post_data) {
    size += text_allocation(post->mime_type) + text_allocation(post->text) + text_allocation(post->encoding) +
            text_allocation(post->format) + text_allocation(post->comment);
  }
  return size;
}

std::size_t response_allocations(const Response& response) {
  const Content& content = response.content;
  return text_allocation(response.status_text) + pairs_allocation(response.headers) +
         text_allocation(content.mime_type) + text_allocation(content.text) +
         text_allocation(content.comment);
}

}  // namespace

std::size_t entry_memory_size(const Entry& entry) {
  std::size_t size = sizeof(Entry) + text_allocation(entry.started_date_time) + text_allocation(entry.id) +
                     request_allocations(entry.request) + response_allocations(entry.response) +
                     text_allocation(entry.payload_json);
  if (const auto& detection = entry.detection) {
    size += text_allocation(detection->vendor) + text_allocation(detection->hit_type) +
            text_allocation(detection->proto);
  }
  return size;
}

}  // namespace tessavo::proxy
