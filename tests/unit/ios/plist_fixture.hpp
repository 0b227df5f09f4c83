#pragma once
// Property lists for the iOS tests, written as XML text the way a device would send them.
#include <gtest/gtest.h>

#include <string>

#include "ios/plist.hpp"

namespace tessavo::ios::testing {

inline std::string xml_plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">" +
         body + "</plist>";
}

// Parses an XML body; a fixture that does not parse fails the test.
inline Plist plist_of(const std::string& body) {
  auto parsed = parse_plist(xml_plist(body));
  EXPECT_TRUE(parsed.ok()) << body;
  return parsed.ok() ? std::move(parsed).value() : Plist(plist_new_dict());
}

}  // namespace tessavo::ios::testing
