#include "common/usable_cpus.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include "common/runtime.hpp"

namespace tessavo {
namespace {

TEST(UsableCpus, QuotaTexts) {
  EXPECT_EQ(cpu_limit_from_cpu_max("max 100000"), std::nullopt);
  EXPECT_EQ(cpu_limit_from_cpu_max("150000 100000"), 1.5);
  EXPECT_EQ(cpu_limit_from_cpu_max("200000"), std::nullopt);
  EXPECT_EQ(cpu_limit_from_cpu_max("-1 100000"), std::nullopt);
  EXPECT_EQ(cpu_limit_from_cfs(-1, 100000), std::nullopt);
  EXPECT_EQ(cpu_limit_from_cfs(50000, 100000), 0.5);
}

TEST(UsableCpus, TheTighterOfMaskAndQuota) {
  struct Case {
    std::size_t affinity;
    std::optional<double> quota;
    std::size_t cpus;
  };
  const Case cases[] = {{8, std::nullopt, 8}, {8, 1.5, 2}, {2, 6.0, 2}, {4, 0.5, 1}, {0, std::nullopt, 1}};
  for (const Case& c : cases) EXPECT_EQ(usable_cpus_from(c.affinity, c.quota), c.cpus);
}

// Pinned to one CPU (as taskset or a container would), the runtime makes one event loop.
TEST(UsableCpus, AnAffinityMaskSizesTheRuntime) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const std::size_t cpus = usable_cpu_count();
  std::size_t loops = 0;
  {
    Runtime runtime;
    loops = runtime.loop_executors().size();
  }
  sched_setaffinity(0, sizeof saved, &saved);
  EXPECT_EQ(cpus, 1u);
  EXPECT_EQ(loops, 1u);
}

}  // namespace
}  // namespace tessavo
