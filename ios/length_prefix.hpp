#pragma once
// The 4-byte big-endian length in front of every lockdown and service message, and its caps.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tessavo::ios {

// Lockdown answers are small dictionaries.
inline constexpr std::uint32_t kMaxLockdownMessage = 1u << 20;
// A service may answer with every installed app or profile at once.
inline constexpr std::uint32_t kMaxServiceMessage = 64u << 20;

std::string encode_length_prefixed(std::string_view body);
// The length a 4-byte prefix announces, refused above `max`.
Result<std::uint32_t> parse_length_prefix(std::string_view prefix, std::uint32_t max);

}  // namespace tessavo::ios
