#include "android/apk/binary_xml.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "android/apk/android_attribute_names.hpp"
#include "android/apk/little_endian.hpp"
#include "android/apk/namespace_scopes.hpp"
#include "android/apk/string_pool.hpp"
#include "android/apk/typed_value.hpp"

namespace tessavo::android::apk {

namespace {

using Kind = BinaryXmlErrorKind;

constexpr std::uint16_t kXmlChunk = 0x0003;
constexpr std::uint16_t kStringPoolChunk = 0x0001;
constexpr std::uint16_t kResourceMapChunk = 0x0180;
constexpr std::uint16_t kStartNamespaceChunk = 0x0100;
constexpr std::uint16_t kEndNamespaceChunk = 0x0101;
constexpr std::uint16_t kStartElementChunk = 0x0102;
constexpr std::uint16_t kEndElementChunk = 0x0103;
constexpr std::uint16_t kTextChunk = 0x0104;

constexpr std::size_t kChunkHeaderSize = 8;
constexpr std::size_t kNodeHeaderSize = 16;  // chunk header, line number, comment
constexpr std::size_t kStartElementSize = 20;
constexpr std::size_t kEndElementSize = 8;
constexpr std::size_t kNamespaceSize = 8;
constexpr std::size_t kTextSize = 12;
constexpr std::size_t kAttributeSize = 20;
constexpr std::uint32_t kNoIndex = NamespaceScopes::kNoIndex;

// What one node or attribute costs besides its text (the strings' and vectors' own bookkeeping).
constexpr std::uint64_t kItemCost = 64;

struct Chunk {
  std::uint16_t type = 0;
  std::size_t header_size = 0;
  std::size_t offset = 0;  // in the document
  std::string_view bytes;  // the whole chunk, header included
};

// The chunk at `offset`, which must end by `end`.
Chunk read_chunk(std::string_view data, std::size_t offset, std::size_t end) {
  if (!fits(end, offset, kChunkHeaderSize))
    fail(Kind::ChunkOutOfBounds,
         fmt::format("{} bytes at offset {} are too few for a chunk header", end - offset, offset));
  Chunk chunk;
  chunk.type = le16(data, offset);
  chunk.header_size = le16(data, offset + 2);
  chunk.offset = offset;
  const std::uint32_t size = le32(data, offset + 4);
  if (chunk.header_size < kChunkHeaderSize || chunk.header_size > size)
    fail(Kind::BadChunkHeader,
         fmt::format("chunk of type 0x{:04x} at offset {} has a header of {} bytes in {}", chunk.type, offset,
                     chunk.header_size, size));
  if (!fits(end, offset, size))
    fail(Kind::ChunkOutOfBounds,
         fmt::format("chunk of type 0x{:04x} at offset {} declares {} bytes, {} remain", chunk.type, offset,
                     size, end - offset));
  chunk.bytes = data.substr(offset, size);
  return chunk;
}

class Decoder {
 public:
  Decoder(std::string_view data, const BinaryXmlLimits& limits)
      : data_(data), limits_(limits), namespaces_([this](std::uint32_t index) {
          // Once per pool index that names a namespace, charged like the tree's own text.
          std::string uri = string_at(index);
          charge(kItemCost + uri.size());
          return uri;
        }) {}

  ManifestDocument run() {
    if (data_.size() < kChunkHeaderSize)
      fail(Kind::NotBinaryXml, fmt::format("{} bytes are too few for a document", data_.size()));
    if (le16(data_, 0) != kXmlChunk)
      fail(Kind::NotBinaryXml, fmt::format("the document begins with chunk type 0x{:04x}, not 0x{:04x}",
                                           le16(data_, 0), kXmlChunk));
    const Chunk document = read_chunk(data_, 0, data_.size());
    const std::size_t end = document.bytes.size();
    for (std::size_t offset = document.header_size; offset < end;) {
      const Chunk chunk = read_chunk(data_, offset, end);
      on_chunk(chunk);
      offset += chunk.bytes.size();
    }
    // Elements left open at the end are closed there, as Android's own parser does.
    while (!open_.empty()) close_element();
    return ManifestDocument{std::move(root_)};
  }

 private:
  void on_chunk(const Chunk& chunk) {
    switch (chunk.type) {
      case kStringPoolChunk:
        if (!pool_) pool_ = StringPool::parse(chunk.bytes, chunk.header_size);
        break;
      case kResourceMapChunk:
        if (resource_map_.empty()) resource_map_ = chunk.bytes.substr(chunk.header_size);
        break;
      case kStartNamespaceChunk:
        on_start_namespace(node_body(chunk, kNamespaceSize));
        break;
      case kEndNamespaceChunk:
        node_body(chunk, kNamespaceSize);
        namespaces_.close();
        break;
      case kStartElementChunk:
        on_start_element(chunk);
        break;
      case kEndElementChunk:
        on_end_element(node_body(chunk, kEndElementSize));
        break;
      case kTextChunk:
        on_text(node_body(chunk, kTextSize));
        break;
      default:
        break;  // chunks of other kinds carry nothing the tree shows
    }
  }

  // A node's body, after its header: at least `size` bytes inside the chunk.
  std::string_view node_body(const Chunk& chunk, std::size_t size) const {
    if (chunk.header_size < kNodeHeaderSize)
      fail(Kind::BadChunkHeader, fmt::format("node of type 0x{:04x} at offset {} has a header of {} bytes",
                                             chunk.type, chunk.offset, chunk.header_size));
    if (!fits(chunk.bytes.size(), chunk.header_size, size))
      fail(Kind::BadNode, fmt::format("node of type 0x{:04x} at offset {} is too short for its body",
                                      chunk.type, chunk.offset));
    return chunk.bytes.substr(chunk.header_size);
  }

  std::string string_at(std::uint32_t index) const {
    if (!pool_) fail(Kind::MissingStringPool, fmt::format("string {} is used before any string pool", index));
    return pool_->at(index);
  }

  void on_start_namespace(std::string_view body) {
    const std::uint32_t prefix_index = le32(body, 0);
    std::string prefix = prefix_index == kNoIndex ? std::string() : string_at(prefix_index);
    charge(kItemCost + prefix.size());
    namespaces_.open(std::move(prefix), le32(body, 4));
  }

  std::string attribute_name(std::uint32_t ns, std::uint32_t name) {
    std::string local = string_at(name);
    if (local.empty() && fits(resource_map_.size(), std::uint64_t{name} * 4, 4)) {
      const std::uint32_t id = le32(resource_map_, std::size_t{name} * 4);
      auto known = android_attribute_name(id);
      local = known ? std::string(*known) : fmt::format("0x{:08x}", id);
    }
    return namespaces_.qualified(ns, std::move(local));
  }

  std::string attribute_value(std::uint32_t raw, std::uint8_t type, std::uint32_t data) const {
    if (type == value_type::kString) return string_at(data);
    if (type == value_type::kNull && raw != kNoIndex) return string_at(raw);
    return render_typed_value(type, data);
  }

  void on_start_element(const Chunk& chunk) {
    const std::string_view body = node_body(chunk, kStartElementSize);
    if (open_.size() >= limits_.max_depth)
      fail(Kind::TooDeep,
           fmt::format("elements nest deeper than {} at offset {}", limits_.max_depth, chunk.offset));
    ManifestElement element;
    element.name = namespaces_.qualified(le32(body, 0), string_at(le32(body, 4)));
    charge(kItemCost + 2 * element.name.size() + 4 * open_.size());

    const std::size_t start = le16(body, 8);
    const std::size_t size = le16(body, 10);
    const std::size_t count = le16(body, 12);
    if (count > 0 && (size < kAttributeSize || !fits(body.size(), start, std::uint64_t{size} * count)))
      fail(Kind::BadNode,
           fmt::format("the {} attributes of the element at offset {} lie outside it", count, chunk.offset));
    element.attributes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = start + i * size;
      std::string name = attribute_name(le32(body, at), le32(body, at + 4));
      std::string value = attribute_value(le32(body, at + 8), le8(body, at + 15), le32(body, at + 16));
      charge(kItemCost + name.size() + 6 * value.size());
      element.attributes.emplace_back(std::move(name), std::move(value));
    }
    open_.push_back(std::move(element));
  }

  void on_end_element(std::string_view body) {
    if (open_.empty())
      fail(Kind::UnbalancedTags, fmt::format("end tag </{}> without a start tag",
                                             namespaces_.qualified(le32(body, 0), string_at(le32(body, 4)))));
    close_element();
  }

  void on_text(std::string_view body) {
    const std::uint32_t index = le32(body, 0);
    if (index == kNoIndex || open_.empty()) return;  // text outside the root element shows nowhere
    std::string text = string_at(index);
    // Each "]]>" is written as 15 bytes.
    charge(kItemCost + 2 * open_.size() + 5 * text.size());
    open_.back().children.push_back(ManifestNode{ManifestText{std::move(text)}});
  }

  void close_element() {
    ManifestNode node{std::move(open_.back())};
    open_.pop_back();
    if (!open_.empty()) {
      open_.back().children.push_back(std::move(node));
      return;
    }
    if (root_) fail(Kind::MultipleRoots, "a second top-level element");
    root_ = std::move(node);
  }

  void charge(std::uint64_t bytes) {
    if (bytes > limits_.max_tree_size - used_)
      fail(Kind::TooLarge, fmt::format("the decoded tree would pass {} bytes", limits_.max_tree_size));
    used_ += bytes;
  }

  std::string_view data_;
  const BinaryXmlLimits& limits_;
  std::optional<StringPool> pool_;
  std::string_view resource_map_;
  NamespaceScopes namespaces_;
  std::vector<ManifestElement> open_;
  std::optional<ManifestNode> root_;
  std::uint64_t used_ = 0;
};

}  // namespace

BinaryXmlResult decode_binary_xml(std::string_view bytes, const BinaryXmlLimits& limits) {
  try {
    return Decoder(bytes, limits).run();
  } catch (const BinaryXmlFailure& failure) {
    return failure.error();
  }
}

}  // namespace tessavo::android::apk
