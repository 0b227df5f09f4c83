#include "android/apk/binary_xml_error.hpp"

namespace tessavo::android::apk {

std::string_view kind_name(BinaryXmlErrorKind kind) {
  switch (kind) {
    case BinaryXmlErrorKind::NotBinaryXml:
      return "NotBinaryXml";
    case BinaryXmlErrorKind::BadChunkHeader:
      return "BadChunkHeader";
    case BinaryXmlErrorKind::ChunkOutOfBounds:
      return "ChunkOutOfBounds";
    case BinaryXmlErrorKind::BadStringPool:
      return "BadStringPool";
    case BinaryXmlErrorKind::IndexOutOfRange:
      return "IndexOutOfRange";
    case BinaryXmlErrorKind::MissingStringPool:
      return "MissingStringPool";
    case BinaryXmlErrorKind::BadNode:
      return "BadNode";
    case BinaryXmlErrorKind::UnbalancedTags:
      return "UnbalancedTags";
    case BinaryXmlErrorKind::TooDeep:
      return "TooDeep";
    case BinaryXmlErrorKind::TooLarge:
      return "TooLarge";
    case BinaryXmlErrorKind::MultipleRoots:
      return "MultipleRoots";
  }
  return "Unknown";
}

std::string debug_text(const BinaryXmlError& error) {
  std::string text(kind_name(error.kind));
  text += ": ";
  text += error.detail;
  return text;
}

}  // namespace tessavo::android::apk
