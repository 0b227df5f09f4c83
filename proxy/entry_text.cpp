// Entries written straight to JSON text, member by member, in the order and form that
// dump_json(to_json(entry)) gives: every captured request is written out, and building the JSON
// tree first cost more than writing the text.
#include <cmath>

#include "proxy/entry.hpp"

namespace tessavo::proxy {
namespace {

class EntryTextWriter {
 public:
  explicit EntryTextWriter(std::string& out) : out_(out) {}

  void string(std::string_view text) {
    begin_value();
    const char* const data = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (static_cast<unsigned char>(data[i]) >= 0x80) {
        // Multi-byte and invalid UTF-8 take the library's own checks and replacement.
        out_ += dump_json(Json(text));
        return;
      }
    }
    // Runs that need no escape are copied whole: captured texts run to megabytes.
    out_ += '"';
    std::size_t unwritten = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = data[i];
      if (static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\') continue;
      out_.append(data + unwritten, i - unwritten);
      escaped_ascii(c);
      unwritten = i + 1;
    }
    out_.append(data + unwritten, text.size() - unwritten);
    out_ += '"';
  }
  void optional_string(const std::optional<std::string>& text) {
    if (text) {
      string(*text);
    } else {
      raw("null");
    }
  }
  void number(std::int64_t value) { raw(std::to_string(value)); }
  void number(std::uint64_t value) { raw(std::to_string(value)); }
  // Any value already in JSON form.
  void raw(std::string_view text) {
    begin_value();
    out_ += text;
  }
  void key(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += name;  // member names are ours: plain ASCII
    out_ += "\":";
    after_key_ = true;
  }
  void open(char bracket) {
    begin_value();
    out_ += bracket;
    first_ = true;
  }
  void close(char bracket) {
    out_ += bracket;
    first_ = false;
  }

 private:
  void escaped_ascii(char c) {
    switch (c) {
      case '"':
        out_ += "\\\"";
        return;
      case '\\':
        out_ += "\\\\";
        return;
      case '\b':
        out_ += "\\b";
        return;
      case '\f':
        out_ += "\\f";
        return;
      case '\n':
        out_ += "\\n";
        return;
      case '\r':
        out_ += "\\r";
        return;
      case '\t':
        out_ += "\\t";
        return;
      default:
        break;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out_ += "\\u00";
      out_ += kHex[(c >> 4) & 0xf];
      out_ += kHex[c & 0xf];
      return;
    }
    out_ += c;
  }

  // A comma before every value but the first of its array, and none after a key.
  void begin_value() {
    if (after_key_) {
      after_key_ = false;
    } else if (!first_) {
      out_ += ',';
    }
    first_ = false;
  }

  std::string& out_;
  bool first_ = true;       // nothing written yet in the innermost object or array
  bool after_key_ = false;  // a member name was written and awaits its value
};

void write_member(EntryTextWriter& w, std::string_view name, std::string_view text) {
  w.key(name);
  w.string(text);
}

void write_member(EntryTextWriter& w, std::string_view name, std::int64_t value) {
  w.key(name);
  w.number(value);
}

void write_name_values(EntryTextWriter& w, std::string_view name, const auto& pairs) {
  w.key(name);
  w.open('[');
  for (const auto& pair : pairs) {
    w.open('{');
    write_member(w, "name", pair.name);
    write_member(w, "value", pair.value);
    w.close('}');
  }
  w.close(']');
}

void write_post_data(EntryTextWriter& w, const PostData& post) {
  w.key("postData");
  w.open('{');
  write_member(w, "mimeType", post.mime_type);
  w.key("text");
  w.optional_string(post.text);
  if (post.encoding) write_member(w, "_encoding", *post.encoding);
  if (post.decoded_size) {
    w.key("_decodedSize");
    w.number(*post.decoded_size);
  }
  if (post.format) write_member(w, "_format", *post.format);
  if (post.comment) write_member(w, "comment", *post.comment);
  w.close('}');
}

void write_request(EntryTextWriter& w, const Request& request) {
  w.key("request");
  w.open('{');
  write_member(w, "method", request.method);
  write_member(w, "url", request.url);
  write_name_values(w, "headers", request.headers);
  write_name_values(w, "queryString", request.query_string);
  if (request.post_data) write_post_data(w, *request.post_data);
  write_member(w, "headersSize", request.headers_size);
  write_member(w, "bodySize", request.body_size);
  w.close('}');
}

void write_response(EntryTextWriter& w, const Response& response) {
  w.key("response");
  w.open('{');
  write_member(w, "status", static_cast<std::int64_t>(response.status));
  write_member(w, "statusText", response.status_text);
  write_name_values(w, "headers", response.headers);
  w.key("content");
  w.open('{');
  write_member(w, "size", response.content.size);
  write_member(w, "mimeType", response.content.mime_type);
  if (response.content.text) write_member(w, "text", *response.content.text);
  if (response.content.comment) write_member(w, "comment", *response.content.comment);
  w.close('}');
  write_member(w, "headersSize", response.headers_size);
  write_member(w, "bodySize", response.body_size);
  w.close('}');
}

void write_detection(EntryTextWriter& w, const DetectionInfo& detection) {
  w.key("_detection");
  w.open('{');
  if (detection.vendor) write_member(w, "vendor", *detection.vendor);
  if (detection.hit_type) write_member(w, "hitType", *detection.hit_type);
  if (detection.proto) write_member(w, "proto", *detection.proto);
  if (detection.proto_coverage) {
    const double coverage = *detection.proto_coverage;
    w.key("proto_coverage");
    w.raw(std::isfinite(coverage) ? dump_json(Json(coverage)) : "null");
  }
  w.close('}');
}

std::size_t estimated_size(const Entry& entry) {
  std::size_t size = 512 + entry.request.url.size() * 2;
  for (const auto& h : entry.request.headers) size += h.name.size() + h.value.size() + 24;
  for (const auto& h : entry.response.headers) size += h.name.size() + h.value.size() + 24;
  if (entry.response.content.text) size += entry.response.content.text->size();
  if (entry.request.post_data && entry.request.post_data->text) size += entry.request.post_data->text->size();
  if (entry.payload_json) size += entry.payload_json->size();
  return size;
}

}  // namespace

std::string entry_json_text(const Entry& entry) {
  std::string out;
  out.reserve(estimated_size(entry));
  EntryTextWriter w(out);
  w.open('{');
  write_member(w, "startedDateTime", entry.started_date_time);
  write_request(w, entry.request);
  write_response(w, entry.response);
  write_member(w, "_id", entry.id);
  if (entry.detection) write_detection(w, *entry.detection);
  if (entry.payload_json) {
    w.key("_payload");
    w.raw(*entry.payload_json);
  }
  w.close('}');
  return out;
}

}  // namespace tessavo::proxy
