#include <gtest/gtest.h>

#include "src/shell/assets/content_type.hpp"

namespace tessavo::shell {
namespace {

TEST(ContentType, SignatureFirstThenExtension) {
  struct Case {
    std::string body;
    std::string path;
    std::string type;
  };
  const std::vector<Case> cases = {
      {"<!DOCTYPE html><p>", "report", "text/html"},
      {"  <html lang=en>", "assets/x.js", "text/html"},  // a document served under another name
      {"\x89PNG\r\n\x1a\nrest", "a.bin", "image/png"},
      {"\xff\xd8\xff\xe0", "splash.jpg", "image/jpeg"},
      {std::string("\0\1\0\0\0", 5), "f.ttf", "application/font-sfnt"},
      {"<svg xmlns='http://www.w3.org/2000/svg'/>", "logo.svg", "image/svg+xml"},
      {"<html>", "logo.svg", "image/svg+xml"},  // no sniffing for .svg
      {"export default 1", "a.js", "text/javascript"},
      {"export default 1", "a.mjs", "text/javascript"},
      {"body{}", "a.css", "text/css"},
      {"{}", "a.json", "application/json"},
      {"{}", "a.jsonld", "application/ld+json"},
      {"a,b", "a.csv", "text/csv"},
      {"plain", "a.txt", "text/plain"},
      {"x", "a.ico", "image/vnd.microsoft.icon"},
      {"x", "noextension", "text/html"},
      {"x", "a.unknown", "text/html"},
      {"PK\3\4", "a.apk", "application/zip"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type_for(c.body, c.path), c.type) << c.path;
}

}  // namespace
}  // namespace tessavo::shell
