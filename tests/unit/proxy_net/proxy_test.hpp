#pragma once
// A proxy per test under one test PKI per suite, and curl through it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/proxy_net/proxy_harness.hpp"

namespace tessavo::proxy::testing {

class ProxyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pki_ = new TestPki(); }
  static void TearDownTestSuite() {
    delete pki_;
    pki_ = nullptr;
  }

  std::uint16_t start(Json config) {
    auto port = harness_.start(std::move(config));
    EXPECT_TRUE(port.ok()) << (port.ok() ? "" : port.error());
    return port.ok() ? port.value() : 0;
  }

  // curl through the proxy, trusting the proxy CA unless told not to; extra arguments after.
  CapturedRun curl(std::uint16_t proxy_port, const std::vector<std::string>& args,
                   bool trust_proxy_ca = true) {
    std::vector<std::string> all = {"-sS", "--max-time", "20", "--proxy", proxy_url(proxy_port)};
    if (trust_proxy_ca) all.insert(all.end(), {"--cacert", pki_->proxy_ca_file.string()});
    all.insert(all.end(), args.begin(), args.end());
    return run_curl(all);
  }

  static inline TestPki* pki_ = nullptr;
  ProxyHarness harness_{*pki_};
};

}  // namespace tessavo::proxy::testing
