#include "proxy/net/capture.hpp"

#include "proxy/payload/request_payload.hpp"

namespace tessavo::proxy::net {

void record_request(Entry& entry, const HttpRequest& request, const CompiledConfig& config,
                    std::string_view url, std::string_view host) {
  entry.request.headers.reserve(request.headers.size());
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
  if (iequals_ascii(request.method, "POST") && !request.body.empty()) {
    payload::RequestPayloadInput input;
    input.body = request.body;
    input.content_type = find_header(request.headers, "content-type").value_or("");
    input.content_encoding = find_header(request.headers, "content-encoding").value_or("");
    input.rule = payload::RuleDetection{detection.vendor, detection.hit_type, detection.proto};
    auto analysed = payload::decode_request_payload(input);
    PostData post;
    post.mime_type = std::move(analysed.mime_type);
    post.text = std::move(analysed.text);
    post.encoding = std::move(analysed.encoding);
    post.decoded_size = analysed.decoded_size;
    post.format = std::move(analysed.format);
    post.comment = std::move(analysed.comment);
    entry.request.post_data = std::move(post);
    detection.vendor = std::move(analysed.detection.vendor);
    detection.hit_type = std::move(analysed.detection.hit_type);
    detection.proto = std::move(analysed.detection.proto);
    detection.proto_coverage = analysed.detection.proto_coverage;
    entry.payload_json = std::move(analysed.payload_json);
  }
  entry.detection = std::move(detection);
}

void report_entry(CaptureReporter& reporter, Entry entry) {
  reporter.report(std::move(entry));
}

}  // namespace tessavo::proxy::net
