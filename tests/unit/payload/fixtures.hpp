#pragma once
// Byte fixtures made by protoc at build time, and small byte helpers for the payload tests.
#include <string>
#include <string_view>

namespace tessavo::payload::testing {

// The bytes of fixtures/<name>.txtpb as protoc encoded them.
std::string fixture(std::string_view name);

// "0a 02 08 01" -> the four bytes.
std::string hex(std::string_view text);

// A gzip stream of the given bytes.
std::string gzip(std::string_view bytes);

}  // namespace tessavo::payload::testing
