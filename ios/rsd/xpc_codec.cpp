#include "ios/rsd/xpc_codec.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace tessavo::ios::rsd {

namespace {

// A container's count is the peer's claim, and every container nested in it claims entries on the
// same bytes: only this many are reserved ahead, the rest grows with the entries really read.
constexpr std::uint32_t kMaxReservedEntries = 16;

std::size_t padding_for(std::size_t length) {
  return (4 - length % 4) % 4;
}

class Writer {
 public:
  void u32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out_.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
  void u64(std::uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) out_.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
  void bytes(std::string_view bytes) { out_.append(bytes); }
  void pad() { out_.append(padding_for(out_.size()), '\0'); }
  std::size_t size() const { return out_.size(); }
  // Writes a 4-byte length at `at`, counting everything after it.
  void patch_length_at(std::size_t at) {
    const auto length = static_cast<std::uint32_t>(out_.size() - at - 4);
    for (int k = 0; k < 4; ++k) out_[at + k] = static_cast<char>((length >> (8 * k)) & 0xFF);
  }
  std::string take() { return std::move(out_); }

  void object(const XpcValue& value);

 private:
  // Text with its NUL, padded to 4; the length in front counts the NUL but not the padding.
  void counted_text(std::string_view text, bool with_nul) {
    u32(static_cast<std::uint32_t>(text.size() + (with_nul ? 1 : 0)));
    bytes(text);
    if (with_nul) out_.push_back('\0');
    pad();
  }
  void key(std::string_view key) {
    bytes(key);
    out_.push_back('\0');
    pad();
  }
  void dictionary(const XpcDictionary& entries) {
    u32(xpc_type::kDictionary);
    const std::size_t length_at = size();
    u32(0);
    u32(static_cast<std::uint32_t>(entries.size()));
    for (const auto& entry : entries) {
      key(entry.key);
      object(entry.value);
    }
    patch_length_at(length_at);
  }

  std::string out_;
};

void Writer::object(const XpcValue& value) {
  std::visit(
      [this](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, XpcNull>) {
          u32(xpc_type::kNull);
        } else if constexpr (std::is_same_v<T, bool>) {
          u32(xpc_type::kBool);
          u32(v ? 1 : 0);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          u32(xpc_type::kInt64);
          u64(static_cast<std::uint64_t>(v));
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          u32(xpc_type::kUint64);
          u64(v);
        } else if constexpr (std::is_same_v<T, double>) {
          u32(xpc_type::kDouble);
          u64(std::bit_cast<std::uint64_t>(v));
        } else if constexpr (std::is_same_v<T, XpcDate>) {
          u32(xpc_type::kDate);
          u64(static_cast<std::uint64_t>(v.nanoseconds));
        } else if constexpr (std::is_same_v<T, XpcData>) {
          u32(xpc_type::kData);
          counted_text(v.bytes, false);
        } else if constexpr (std::is_same_v<T, std::string>) {
          u32(xpc_type::kString);
          counted_text(v, true);
        } else if constexpr (std::is_same_v<T, XpcUuid>) {
          u32(xpc_type::kUuid);
          bytes(std::string_view(reinterpret_cast<const char*>(v.bytes.data()), v.bytes.size()));
        } else if constexpr (std::is_same_v<T, XpcArray>) {
          u32(xpc_type::kArray);
          const std::size_t length_at = size();
          u32(0);
          u32(static_cast<std::uint32_t>(v.size()));
          for (const auto& item : v) object(item);
          patch_length_at(length_at);
        } else if constexpr (std::is_same_v<T, XpcDictionary>) {
          dictionary(v);
        } else if constexpr (std::is_same_v<T, XpcFileTransfer>) {
          u32(xpc_type::kFileTransfer);
          u64(v.message_id);
          dictionary(v.description);
        }
      },
      value.value);
}

// Reads little-endian fields from a span and never past its end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  std::size_t left() const { return bytes_.size() - pos_; }
  // What is left, without consuming it.
  std::string_view rest() const { return bytes_.substr(pos_); }

  Result<std::uint32_t> u32() {
    auto raw = take(4);
    if (!raw.ok()) return make_error(raw.error());
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k) value = (value << 8) | static_cast<std::uint8_t>(raw.value()[k]);
    return value;
  }
  Result<std::uint64_t> u64() {
    auto raw = take(8);
    if (!raw.ok()) return make_error(raw.error());
    std::uint64_t value = 0;
    for (int k = 7; k >= 0; --k) value = (value << 8) | static_cast<std::uint8_t>(raw.value()[k]);
    return value;
  }
  Result<std::string_view> take(std::size_t count) {
    if (count > left()) return make_error("XPC object truncated");
    auto out = bytes_.substr(pos_, count);
    pos_ += count;
    return out;
  }
  // Skips the padding after a field of `length` bytes.
  Status skip_padding(std::size_t length) {
    auto padding = take(padding_for(length));
    if (!padding.ok()) return make_error(padding.error());
    return ok_status();
  }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

Result<XpcValue> read_object(Reader& in, int depth_left);

// The span a container announces with its 4-byte length.
Result<Reader> container_span(Reader& in, std::size_t smallest_entry, std::uint32_t& count) {
  auto length = in.u32();
  if (!length.ok()) return make_error(length.error());
  auto span = in.take(length.value());
  if (!span.ok()) {
    return make_error(
        fmt::format("XPC container announces {} bytes, only {} are left", length.value(), in.left()));
  }
  Reader inner(span.value());
  auto entries = inner.u32();
  if (!entries.ok()) return make_error(entries.error());
  if (entries.value() > inner.left() / smallest_entry) {
    return make_error(fmt::format("XPC container announces {} entries, {} bytes cannot hold them",
                                  entries.value(), inner.left()));
  }
  count = entries.value();
  return inner;
}

Result<XpcDictionary> read_dictionary(Reader& in, int depth_left) {
  std::uint32_t count = 0;
  // The shortest entry: a one-byte key (an empty key with its NUL, padded) and a null.
  auto span = container_span(in, 8, count);
  if (!span.ok()) return make_error(span.error());
  Reader& inner = span.value();
  XpcDictionary entries;
  entries.reserve(std::min(count, kMaxReservedEntries));
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::string_view rest = inner.rest();
    const auto nul = rest.find('\0');
    if (nul == std::string_view::npos) return make_error("XPC dictionary key without NUL terminator");
    std::string key(rest.substr(0, nul));
    (void)inner.take(nul + 1);
    if (!inner.skip_padding(nul + 1).ok()) return make_error("XPC object truncated");
    auto value = read_object(inner, depth_left);
    if (!value.ok()) return make_error(value.error());
    entries.push_back({std::move(key), std::move(value).value()});
  }
  return entries;
}

Result<XpcValue> read_object(Reader& in, int depth_left) {
  auto type = in.u32();
  if (!type.ok()) return make_error(type.error());
  switch (type.value()) {
    case xpc_type::kNull:
      return XpcValue(XpcNull{});
    case xpc_type::kBool: {
      auto raw = in.u32();
      if (!raw.ok()) return make_error(raw.error());
      return XpcValue((raw.value() & 0xFF) != 0);
    }
    case xpc_type::kInt64:
    case xpc_type::kUint64:
    case xpc_type::kDouble:
    case xpc_type::kDate: {
      auto raw = in.u64();
      if (!raw.ok()) return make_error(raw.error());
      const std::uint64_t bits = raw.value();
      if (type.value() == xpc_type::kInt64) return XpcValue(static_cast<std::int64_t>(bits));
      if (type.value() == xpc_type::kUint64) return XpcValue(bits);
      if (type.value() == xpc_type::kDouble) return XpcValue(std::bit_cast<double>(bits));
      return XpcValue(XpcDate{static_cast<std::int64_t>(bits)});
    }
    case xpc_type::kData:
    case xpc_type::kString: {
      auto length = in.u32();
      if (!length.ok()) return make_error(length.error());
      auto bytes = in.take(length.value());
      if (!bytes.ok()) return make_error(bytes.error());
      if (!in.skip_padding(length.value()).ok()) return make_error("XPC object truncated");
      if (type.value() == xpc_type::kData) return XpcValue(XpcData{std::string(bytes.value())});
      const auto nul = bytes.value().find('\0');
      if (nul == std::string_view::npos) return make_error("XPC string without NUL terminator");
      return XpcValue(std::string(bytes.value().substr(0, nul)));
    }
    case xpc_type::kUuid: {
      auto raw = in.take(16);
      if (!raw.ok()) return make_error(raw.error());
      XpcUuid uuid;
      std::memcpy(uuid.bytes.data(), raw.value().data(), 16);
      return XpcValue(uuid);
    }
    case xpc_type::kArray: {
      if (depth_left <= 0) return make_error("XPC objects nest too deep");
      std::uint32_t count = 0;
      auto span = container_span(in, 4, count);
      if (!span.ok()) return make_error(span.error());
      XpcArray items;
      items.reserve(std::min(count, kMaxReservedEntries));
      for (std::uint32_t k = 0; k < count; ++k) {
        auto item = read_object(span.value(), depth_left - 1);
        if (!item.ok()) return make_error(item.error());
        items.push_back(std::move(item).value());
      }
      return XpcValue(std::move(items));
    }
    case xpc_type::kDictionary: {
      if (depth_left <= 0) return make_error("XPC objects nest too deep");
      auto entries = read_dictionary(in, depth_left - 1);
      if (!entries.ok()) return make_error(entries.error());
      return XpcValue(std::move(entries).value());
    }
    case xpc_type::kFileTransfer: {
      if (depth_left <= 0) return make_error("XPC objects nest too deep");
      auto id = in.u64();
      if (!id.ok()) return make_error(id.error());
      auto kind = in.u32();
      if (!kind.ok()) return make_error(kind.error());
      if (kind.value() != xpc_type::kDictionary) return make_error("XPC file transfer without a dictionary");
      auto entries = read_dictionary(in, depth_left - 1);
      if (!entries.ok()) return make_error(entries.error());
      return XpcValue(XpcFileTransfer{id.value(), std::move(entries).value()});
    }
    default:
      return make_error(fmt::format("unknown XPC type 0x{:08x}", type.value()));
  }
}

}  // namespace

const XpcValue* xpc_member(const XpcValue& dictionary, std::string_view key) {
  const auto* entries = dictionary.get<XpcDictionary>();
  if (entries == nullptr) return nullptr;
  for (const auto& entry : *entries) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

std::string xpc_uuid_text(const XpcUuid& uuid) {
  std::string out;
  for (std::size_t k = 0; k < uuid.bytes.size(); ++k) {
    if (k == 4 || k == 6 || k == 8 || k == 10) out.push_back('-');
    out += fmt::format("{:02x}", uuid.bytes[k]);
  }
  return out;
}

std::string encode_xpc_object(const XpcValue& value) {
  Writer out;
  out.object(value);
  return out.take();
}

std::string encode_xpc_message(const XpcMessage& message) {
  const std::string object = message.body ? encode_xpc_object(*message.body) : std::string();
  Writer out;
  out.u32(kXpcWrapperMagic);
  out.u32(message.flags);
  out.u64(message.body ? object.size() + 8 : 0);
  out.u64(message.message_id);
  if (message.body) {
    out.u32(kXpcPayloadMagic);
    out.u32(kXpcPayloadVersion);
    out.bytes(object);
  }
  return out.take();
}

Result<XpcValue> decode_xpc_object(std::string_view bytes, int max_depth) {
  Reader in(bytes);
  return read_object(in, max_depth);
}

Result<std::optional<std::size_t>> xpc_message_size(std::string_view bytes, std::uint64_t max_body) {
  if (bytes.size() < kXpcWrapperSize) return std::optional<std::size_t>();
  Reader in(bytes);
  const std::uint32_t magic = in.u32().value();
  if (magic != kXpcWrapperMagic) return make_error(fmt::format("wrong XPC magic 0x{:08x}", magic));
  (void)in.u32();
  const std::uint64_t body = in.u64().value();
  if (body > max_body) {
    return make_error(
        fmt::format("XPC message announces a body of {} bytes, more than the {} allowed", body, max_body));
  }
  return std::optional<std::size_t>(kXpcWrapperSize + static_cast<std::size_t>(body));
}

Result<XpcMessage> decode_xpc_message(std::string_view bytes, std::uint64_t max_body) {
  auto size = xpc_message_size(bytes, max_body);
  if (!size.ok()) return make_error(size.error());
  if (!size.value() || *size.value() != bytes.size()) {
    return make_error(fmt::format("XPC message of {} bytes does not match its wrapper", bytes.size()));
  }
  Reader in(bytes);
  (void)in.u32();
  XpcMessage message;
  message.flags = in.u32().value();
  const std::uint64_t body = in.u64().value();
  message.message_id = in.u64().value();
  if (body == 0) return message;
  auto magic = in.u32();
  auto version = in.u32();
  if (!magic.ok() || !version.ok()) return make_error("XPC object truncated");
  if (magic.value() != kXpcPayloadMagic)
    return make_error(fmt::format("wrong XPC payload magic 0x{:08x}", magic.value()));
  if (version.value() != kXpcPayloadVersion) {
    return make_error(
        fmt::format("XPC payload version {} instead of {}", version.value(), kXpcPayloadVersion));
  }
  auto object = read_object(in, kMaxXpcDepth);
  if (!object.ok()) return make_error(object.error());
  message.body = std::move(object).value();
  return message;
}

}  // namespace tessavo::ios::rsd
