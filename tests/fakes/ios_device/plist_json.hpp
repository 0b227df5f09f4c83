#pragma once
// Property-list values written as JSON ("plist-JSON"), so that test scenarios can hold any value a device
// sends:
//   string -> string, true/false -> Boolean, integer -> integer (negative ones signed), float -> real,
//   array -> array, object -> dictionary (member order kept),
//   {"$date": "2030-01-01T00:00:00Z"} -> date (whole seconds, UTC, years 0001-9999),
//   {"$data": "<base64>"} -> data,
//   {"$uint": "18446744073709551615"} -> unsigned 64-bit integer.
// null has no property-list counterpart and is an error.
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "tests/fakes/ios_device/plist_value.hpp"

namespace tessavo::fakes {

// Errors name the offending value by its path below `where` ("values.ExpirationDate: ...").
Result<PlistValue> plist_from_json(const Json& value, const std::string& where);

// Strict base64 (standard alphabet, padding required, no whitespace).
Result<std::string> decode_base64(std::string_view text);

}  // namespace tessavo::fakes
