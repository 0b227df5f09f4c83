#include <gtest/gtest.h>

#include "src/shell/assets/script_hash.hpp"
#include "tools/asset_embedder/html_rewrite.hpp"

namespace tessavo::tools {
namespace {

TEST(HtmlRewrite, StylesGetThePlaceholderAndInlineScriptsAreHashed) {
  const std::string html =
      "<!-- <style>in a comment</style> -->"
      "<STYLE type=\"text/css\">a{}</STYLE>"
      "<style nonce='fixed'>b{}</style>"
      "<style/>"
      "<script src=\"/a.js\"></script>"
      "<script>let x = '</p>';</script>"
      "<Script type=module>import '/b.js'</sCRIPT>"
      "<p>5 < 6</p>";
  RewrittenDocument out = rewrite_document(html, "PH");
  EXPECT_EQ(out.text,
            "<!-- <style>in a comment</style> -->"
            "<STYLE type=\"text/css\" nonce=\"PH\">a{}</STYLE>"
            "<style nonce='fixed'>b{}</style>"
            "<style nonce=\"PH\"/>"
            "<script src=\"/a.js\"></script>"
            "<script>let x = '</p>';</script>"
            "<Script type=module>import '/b.js'</sCRIPT>"
            "<p>5 < 6</p>");
  EXPECT_EQ(out.inline_script_hashes, (std::vector<std::string>{shell::sha256_source("let x = '</p>';"),
                                                                shell::sha256_source("import '/b.js'")}));
}

TEST(ScriptHash, KnownDigest) {
  // SHA-256 of the empty string, standard Base64.
  EXPECT_EQ(shell::sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(shell::base64_encode("ab"), "YWI=");
  EXPECT_EQ(shell::base64_encode("abc"), "YWJj");
  EXPECT_EQ(shell::base64_encode("a"), "YQ==");
}

}  // namespace
}  // namespace tessavo::tools
