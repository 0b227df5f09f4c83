#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "proxy/state.hpp"

namespace tessavo::proxy {
namespace {

// A configuration told apart by its port.
std::shared_ptr<const CompiledConfig> config_numbered(std::uint16_t number, bool debug = false) {
  ProxyConfig config;
  config.port = number;
  config.debug = debug;
  return compile_config(std::move(config));
}

// A connection keeps its copy of the configuration between requests and refreshes it only after a
// reload; the refreshed copy is the reloaded configuration, never an older one.
TEST(LiveConfig, RefreshTakesTheCurrentConfigurationOnlyAfterAReload) {
  auto first = config_numbered(1);
  LiveConfig live(first);
  std::shared_ptr<const CompiledConfig> copy;
  std::uint64_t generation = 0;

  live.refresh(copy, generation);
  EXPECT_EQ(copy, first) << "an empty copy is filled";
  live.refresh(copy, generation);
  EXPECT_EQ(copy, first);

  auto second = config_numbered(2, true);
  live.store(second);
  live.refresh(copy, generation);
  EXPECT_EQ(copy, second);
  EXPECT_TRUE(copy->config.debug);
  EXPECT_EQ(live.load(), second);

  // Two reloads in a row: the copy jumps to the last one.
  auto third = config_numbered(3);
  live.store(config_numbered(4));
  live.store(third);
  live.refresh(copy, generation);
  EXPECT_EQ(copy, third);
}

// Loops refresh while a reload stores: each loop's copy only ever moves forward and ends on the
// last configuration stored, without a reload after it to push it there.
TEST(LiveConfig, CopiesRefreshedDuringReloadsNeverGoBackAndCatchUp) {
  constexpr std::uint16_t kReloads = 300;
  std::vector<std::shared_ptr<const CompiledConfig>> configs;
  for (std::uint16_t i = 0; i <= kReloads; ++i) configs.push_back(config_numbered(i));
  LiveConfig live(configs[0]);

  struct Seen {
    int backwards = 0;
    std::shared_ptr<const CompiledConfig> last;
  };
  constexpr int kLoops = 3;
  std::vector<Seen> seen(kLoops);
  std::vector<std::thread> loops;
  for (int loop = 0; loop < kLoops; ++loop) {
    loops.emplace_back([&live, &seen, loop] {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      std::shared_ptr<const CompiledConfig> copy;
      std::uint64_t generation = 0;
      std::uint16_t last = 0;
      for (long i = 0; i < 100'000'000 && last < kReloads; ++i) {
        live.refresh(copy, generation);
        if (copy->config.port < last) ++seen[loop].backwards;
        last = copy->config.port;
        if (i % 1024 == 0 && std::chrono::steady_clock::now() > deadline) break;
      }
      seen[loop].last = copy;
    });
  }
  for (std::uint16_t i = 1; i <= kReloads; ++i) live.store(configs[i]);
  for (auto& loop : loops) loop.join();

  for (int loop = 0; loop < kLoops; ++loop) {
    EXPECT_EQ(seen[loop].backwards, 0) << "loop " << loop;
    EXPECT_EQ(seen[loop].last, configs[kReloads]) << "loop " << loop << " kept a stale copy";
  }
}

}  // namespace
}  // namespace tessavo::proxy
