#include <gtest/gtest.h>

#include "src/shell/assets/asset_table.hpp"
#include "src/shell/assets/csp.hpp"

namespace tessavo::shell {
namespace {

NonceSource counting(std::uint64_t start) {
  auto next = std::make_shared<std::uint64_t>(start);
  return [next] { return (*next)++; };
}

TEST(Csp, ParsesAndWritesDirectives) {
  CspDirectiveList list =
      CspDirectiveList::parse(" default-src 'self' ;script-src  'self' x ;; img-src data:");
  EXPECT_EQ(list.text(), "default-src 'self'; script-src 'self' x; img-src data:");
}

TEST(Csp, NoncesAndHashesAreAppendedInOrder) {
  std::string document = std::string("<script nonce=\"") + std::string(kScriptNoncePlaceholder) +
                         "\"></script>" + "<style nonce=\"" + std::string(kStyleNoncePlaceholder) +
                         "\"></style><style nonce=\"" + std::string(kStyleNoncePlaceholder) + "\"></style>";
  CompletedDocument done =
      complete_document(document, "default-src 'self'; style-src 'unsafe-inline'",
                        {{HashKind::Script, "'sha256-A'"}, {HashKind::Script, "'sha256-B'"}}, counting(7));
  EXPECT_EQ(done.body, "<script nonce=\"7\"></script><style nonce=\"8\"></style><style nonce=\"9\"></style>");
  EXPECT_EQ(done.policy,
            "default-src 'self'; style-src 'unsafe-inline' 'self' 'nonce-8' 'nonce-9'; "
            "script-src 'self' 'nonce-7' 'sha256-A' 'sha256-B'");
}

TEST(Csp, NothingToAddLeavesThePolicyAlone) {
  CompletedDocument done = complete_document("<p>", "script-src 'unsafe-eval'", {}, counting(1));
  EXPECT_EQ(done.policy, "script-src 'unsafe-eval'");
  EXPECT_EQ(done.body, "<p>");
}

TEST(Csp, OsNoncesDiffer) {
  EXPECT_NE(os_random_nonce(), os_random_nonce());
}

}  // namespace
}  // namespace tessavo::shell
