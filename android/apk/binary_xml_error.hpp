#pragma once
// Why an Android binary XML document was refused: a kind and a detail naming the offset or index.
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace tessavo::android::apk {

enum class BinaryXmlErrorKind {
  NotBinaryXml,       // the bytes do not begin with an XML chunk
  BadChunkHeader,     // a header size smaller than its kind needs, or larger than the chunk
  ChunkOutOfBounds,   // a chunk runs past its parent: the document is cut short
  BadStringPool,      // the pool's tables or a string lie outside the pool, or a length is damaged
  IndexOutOfRange,    // a string index past the pool
  MissingStringPool,  // a node before any string pool
  BadNode,            // a node's body or attributes lie outside its chunk
  UnbalancedTags,     // an end tag without its start tag
  TooDeep,            // elements nested past the limit
  TooLarge,           // the decoded tree would pass the size limit
  MultipleRoots,      // a second top-level element
};

struct BinaryXmlError {
  BinaryXmlErrorKind kind;
  std::string detail;
};

std::string_view kind_name(BinaryXmlErrorKind kind);

// "{kind}: {detail}", the form the manifest command reports.
std::string debug_text(const BinaryXmlError& error);

// Thrown inside the decoder and its string pool; decode_binary_xml answers it as a value.
class BinaryXmlFailure : public std::runtime_error {
 public:
  explicit BinaryXmlFailure(BinaryXmlError error)
      : std::runtime_error(debug_text(error)), error_(std::move(error)) {}
  const BinaryXmlError& error() const { return error_; }

 private:
  BinaryXmlError error_;
};

[[noreturn]] inline void fail(BinaryXmlErrorKind kind, std::string detail) {
  throw BinaryXmlFailure(BinaryXmlError{kind, std::move(detail)});
}

}  // namespace tessavo::android::apk
