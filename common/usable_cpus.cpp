#include "common/usable_cpus.hpp"

#include <sched.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace tessavo {
namespace {

std::optional<long long> parse_integer(std::string_view text) {
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string read_first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::size_t affinity_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// The tightest quota on the way from this process's cgroup up to the root: a limit on a parent
// binds its children too.
std::optional<double> cgroup_quota() {
  std::ifstream groups("/proc/self/cgroup");
  std::optional<double> tightest;
  auto keep = [&](std::optional<double> limit) {
    if (limit && (!tightest || *limit < *tightest)) tightest = limit;
  };
  for (std::string line; std::getline(groups, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    const bool v2 = controllers.empty();
    const bool v1_cpu = (',' + controllers + ',').find(",cpu,") != std::string::npos;
    if (!v2 && !v1_cpu) continue;
    for (;;) {
      if (v2) {
        keep(cpu_limit_from_cpu_max(read_first_line("/sys/fs/cgroup" + path + "/cpu.max")));
      } else {
        const std::string folder = "/sys/fs/cgroup/cpu" + path;
        auto quota = parse_integer(read_first_line(folder + "/cpu.cfs_quota_us"));
        auto period = parse_integer(read_first_line(folder + "/cpu.cfs_period_us"));
        if (quota && period) keep(cpu_limit_from_cfs(*quota, *period));
      }
      if (path.empty() || path == "/") break;
      path = path.substr(0, path.rfind('/'));
    }
  }
  return tightest;
}

}  // namespace

std::optional<double> cpu_limit_from_cpu_max(std::string_view text) {
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  auto quota = parse_integer(text.substr(0, blank));
  auto period = parse_integer(text.substr(blank + 1));
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;  // "max" does not parse
  return static_cast<double>(*quota) / static_cast<double>(*period);
}

std::optional<double> cpu_limit_from_cfs(long long quota_us, long long period_us) {
  if (quota_us <= 0 || period_us <= 0) return std::nullopt;
  return static_cast<double>(quota_us) / static_cast<double>(period_us);
}

std::size_t usable_cpus_from(std::size_t affinity, std::optional<double> quota) {
  std::size_t cpus = std::max<std::size_t>(1, affinity);
  if (quota) cpus = std::min(cpus, static_cast<std::size_t>(std::max(1.0, std::ceil(*quota))));
  return cpus;
}

std::size_t usable_cpu_count() {
  return usable_cpus_from(affinity_cpus(), cgroup_quota());
}

}  // namespace tessavo
