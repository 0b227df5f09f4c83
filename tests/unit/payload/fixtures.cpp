#include "tests/unit/payload/fixtures.hpp"

#include <zlib.h>

#include <array>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "common/json.hpp"
#include "proxy/payload/batch_encoder.hpp"

namespace tessavo::payload::testing {

std::string fixture(std::string_view name) {
  std::string path = std::string(PAYLOAD_FIXTURE_DIR) + "/" + std::string(name) + ".bin";
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string hex(std::string_view text) {
  std::string out;
  int high = -1;
  for (char c : text) {
    if (c == ' ') continue;
    int digit = c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0';
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<char>(high << 4 | digit));
      high = -1;
    }
  }
  return out;
}

std::string gzip(std::string_view bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

std::size_t json_text_size(std::string_view text) {
  return dump_json(Json(std::string(text))).size() - 2;
}

std::string json_prefix(std::string_view ascii, std::size_t limit) {
  // JSON escapes each character alone: what the library writes for each, added up.
  std::array<std::size_t, 128> sizes{};
  for (std::size_t c = 0; c < sizes.size(); ++c)
    sizes[c] = json_text_size(std::string(1, static_cast<char>(c)));
  std::size_t length = 0;
  std::size_t written = 0;
  while (length < ascii.size() && written + sizes.at(static_cast<unsigned char>(ascii[length])) <= limit) {
    written += sizes[static_cast<unsigned char>(ascii[length])];
    ++length;
  }
  return std::string(ascii.substr(0, length));
}

namespace {

Parameter string_parameter(std::string name, std::string value) {
  Parameter p;
  p.name = std::move(name);
  p.string_value = std::move(value);
  return p;
}

Parameter int_parameter(std::string name, std::uint64_t value) {
  Parameter p;
  p.name = std::move(name);
  p.int_value = value;
  return p;
}

Bundle typical_bundle(int index) {
  const std::uint64_t base = 1718000000000ull + static_cast<std::uint64_t>(index) * 60000;
  const char* names[] = {"screen_view", "user_engagement", "select_content",
                         "view_item",   "add_to_cart",     "_s"};
  Bundle b;
  b.protocol_version = 1;
  for (int e = 0; e < 12; ++e) {
    Event& event = b.events.emplace_back();
    event.name = names[e % 6];
    event.timestamp_millis = static_cast<std::int64_t>(base) + e * 1500;
    event.previous_timestamp_millis = static_cast<std::int64_t>(base) - 3600000;
    event.parameters.push_back(string_parameter("_o", "auto"));
    event.parameters.push_back(int_parameter("_et", 1234u + static_cast<unsigned>(e)));
    event.parameters.push_back(string_parameter("_sc", "ProductDetailActivity"));
    event.parameters.push_back(int_parameter("_si", 8113418841296213912ull));
    if (e % 6 == 3) {
      Parameter& items = event.parameters.emplace_back();
      items.name = "items";
      for (int i = 0; i < 2; ++i) {
        Item& item = items.items.emplace_back();
        item.parameters.push_back(string_parameter("item_id", "SKU-" + std::to_string(1000 + i)));
        Parameter& price = item.parameters.emplace_back();
        price.name = "price";
        price.double_value = 19.99 + i;
      }
    }
  }
  for (const char* name : {"_fot", "_fi", "_sid", "_sno", "_lte"}) {
    Property& p = b.user_properties.emplace_back();
    p.set_timestamp_millis = base - 86400000;
    p.name = name;
    p.int_value = 1;
  }
  b.upload_timestamp_millis = base;
  b.start_timestamp_millis = base;
  b.end_timestamp_millis = base + 20000;
  b.platform = "android";
  b.os_version = "14";
  b.device_model = "Pixel 8";
  b.user_default_language = "en-us";
  b.time_zone_offset_minutes = 60;
  b.app_id = "com.example.shop";
  b.app_version = "3.2.1";
  b.gmp_version = 84002;
  b.uploading_gmp_version = 84002;
  b.app_instance_id = "0123456789abcdef0123456789abcdef";
  b.gmp_app_id = "1:123456789012:android:0123456789abcdef";
  b.firebase_instance_id = "fXyZ0123456789abcdefgh";
  b.consent_signals = "G1--";
  b.config_version = 1718000000000ull;
  b.dynamite_version = 112;
  b.target_os_version = 34;
  b.delivery_index = 1;
  b.batching_timestamp_millis = base;
  AudienceMembership& membership = b.audience_memberships.emplace_back();
  membership.audience_id = 1;
  membership.current_data = AudienceData{};
  return b;
}

}  // namespace

std::string typical_batch(int bundles) {
  Payload payload;
  for (int i = 0; i < bundles; ++i) payload.bundles.push_back(typical_bundle(i));
  return encode_payload(payload);
}

}  // namespace tessavo::payload::testing
