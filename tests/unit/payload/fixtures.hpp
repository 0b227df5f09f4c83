#pragma once
// Byte fixtures made by protoc at build time, and small byte helpers for the payload tests.
#include <cstddef>
#include <string>
#include <string_view>

namespace tessavo::payload::testing {

// The bytes of fixtures/<name>.txtpb as protoc encoded them.
std::string fixture(std::string_view name);

// "0a 02 08 01" -> the four bytes.
std::string hex(std::string_view text);

// A gzip stream of the given bytes.
std::string gzip(std::string_view bytes);

// `piece` written `count` times.
std::string repeated(std::string_view piece, std::size_t count);

// What a text takes as a JSON string, without its quotation marks, as the JSON library writes it.
std::size_t json_text_size(std::string_view text);

// The longest beginning of an ASCII text that takes at most `limit` bytes as a JSON string.
std::string json_prefix(std::string_view ascii, std::size_t limit);

// An upload shaped like a real one, about 1.7 KB a bundle: each bundle with 12 events of 4 or 5
// parameters (two events with items), 5 user properties, an audience membership and the usual
// device and app fields.
std::string typical_batch(int bundles);

}  // namespace tessavo::payload::testing
