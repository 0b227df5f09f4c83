#pragma once
// The online check: plain HTTP probes, one after the other, until one gets an HTTP/1.1 answer.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tessavo::host {

struct Probe {
  std::string host;  // a name or an address text
  std::string path;
  std::uint16_t port = 80;
};

struct ProbeLimits {
  std::chrono::milliseconds connect_timeout{250};
  // The whole read of one response: a server that neither answers nor closes fails the probe.
  std::chrono::milliseconds read_deadline{3000};
  // Reading stops here; what arrived so far is looked at.
  std::size_t max_response_bytes = 64 * 1024;
};

// The five public connectivity-check endpoints, in order.
std::vector<Probe> default_probes();

// One probe: true when the response text contains "HTTP/1.1".
bool run_probe(const Probe& probe, const ProbeLimits& limits = {});

// True at the first probe that succeeds; false after every probe failed.
bool check_online(const std::vector<Probe>& probes, const ProbeLimits& limits = {});

}  // namespace tessavo::host
