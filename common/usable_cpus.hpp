#pragma once
// How many CPUs this process may actually run on: the CPUs of its affinity mask, fewer when a cgroup CPU
// quota allows less (a container's limit, a systemd CPUQuota=). std::thread::hardware_concurrency()
// counts every CPU of the machine and ignores both.
#include <cstddef>
#include <optional>
#include <string_view>

namespace tessavo {

std::size_t usable_cpu_count();

// cgroup v2 "cpu.max": "max 100000" is no limit, "150000 100000" one and a half CPUs.
std::optional<double> cpu_limit_from_cpu_max(std::string_view text);
// cgroup v1 cpu.cfs_quota_us and cpu.cfs_period_us; a quota of -1 is no limit.
std::optional<double> cpu_limit_from_cfs(long long quota_us, long long period_us);
// The CPUs to use for an affinity count and a quota: the quota rounded up, never more than the mask,
// never fewer than one.
std::size_t usable_cpus_from(std::size_t affinity_cpus, std::optional<double> quota_cpus);

}  // namespace tessavo
