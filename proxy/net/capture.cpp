#include "proxy/net/capture.hpp"

namespace tessavo::proxy::net {

void record_request(Entry& entry, const HttpRequest& request, const CompiledConfig& config,
                    std::string_view url, std::string_view host) {
  for (const auto& [name, value] : request.headers) {
    if (is_visible_ascii(value)) entry.request.headers.push_back(Header{to_lower_ascii(name), value});
  }
  entry.request.body_size = static_cast<std::int64_t>(request.body.size());
  DetectionInfo detection;
  if (auto found = config.rules.lookup_rule_detection(url, host, request.method)) {
    detection.vendor = found->vendor;
    detection.hit_type = found->hit_type;
    detection.proto = found->proto;
  }
  entry.detection = std::move(detection);
}

void report_entry(CaptureSinkHolder& sink, EntryBuffer& entries, Entry entry) {
  sink.report(entry);
  entries.add(std::move(entry));
}

}  // namespace tessavo::proxy::net
