#include <gtest/gtest.h>

#include <set>

#include "src/shell/assets/asset_table.hpp"
#include "src/shell/assets/brotli_codec.hpp"
#include "tools/asset_embedder/phf_builder.hpp"

namespace tessavo::shell {
namespace {

struct Row {
  std::string_view key;
};

TEST(PerfectHash, EveryKeyFindsItselfAndOnlyItself) {
  for (std::size_t n : {1u, 2u, 7u, 300u}) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < n; ++i) keys.push_back("/assets/file-" + std::to_string(i * 7919) + ".js");
    tools::PerfectLayout layout = tools::build_perfect_layout(keys);
    ASSERT_EQ(layout.order.size(), n);
    EXPECT_EQ(std::set<std::size_t>(layout.order.begin(), layout.order.end()).size(), n);
    std::vector<Row> rows;
    for (std::size_t index : layout.order) rows.push_back({keys[index]});
    PerfectTable<Row> table{layout.key, layout.displacements.data(), layout.displacements.size(), rows.data(),
                            n};
    for (const std::string& key : keys) {
      const Row* found = table.find(key);
      ASSERT_NE(found, nullptr) << key;
      EXPECT_EQ(found->key, key);
    }
    EXPECT_EQ(table.find("/assets/file-1.jsx"), nullptr);
    EXPECT_EQ(table.find(""), nullptr);
  }
}

TEST(PerfectHash, DuplicateKeysAreRefused) {
  EXPECT_THROW(tools::build_perfect_layout({"/a", "/a"}), std::runtime_error);
  EXPECT_TRUE(tools::build_perfect_layout({}).order.empty());
}

TEST(Brotli, RoundTripAndRefusals) {
  std::string text(100000, 'x');
  std::string packed = brotli_compress(text);
  EXPECT_LT(packed.size(), 1000u);
  EXPECT_EQ(brotli_decompress(packed), text);
  EXPECT_EQ(brotli_decompress(packed.substr(0, packed.size() / 2)), std::nullopt);  // cut short
  EXPECT_EQ(brotli_decompress(packed + "tail"), std::nullopt);
  EXPECT_EQ(brotli_decompress(packed, 1000), std::nullopt);  // past the cap
  EXPECT_EQ(brotli_decompress(brotli_compress("")), "");
}

}  // namespace
}  // namespace tessavo::shell
