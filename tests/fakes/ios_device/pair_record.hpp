#pragma once
// The pair record the multiplexer keeps for a paired device, built from the process's pair credentials.
#include <string>

#include "tests/fakes/ios_device/plist_value.hpp"
#include "tests/fakes/ios_device/scenario.hpp"

namespace tessavo::fakes {

PlistValue make_pair_record(const FakeDevice& device);
// The bytes ReadPairRecord hands out: XML, or binary when the scenario asks for it.
std::string pair_record_bytes(const FakeDevice& device);

}  // namespace tessavo::fakes
