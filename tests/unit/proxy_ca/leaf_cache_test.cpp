// The per-host leaf cache and generation on the blocking pool.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <map>
#include <vector>

#include "common/runtime.hpp"
#include "proxy/ca.hpp"
#include "test_ca.hpp"

namespace tessavo::proxy {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<CertAuthority> make_ca() {
  auto ca = CertAuthority::load(testing::settings_with_ca("EC:P-256"));
  if (!ca) throw std::runtime_error(ca.error());
  return ca.value();
}

// co_spawn needs a default-constructible result; Result has no empty state.
boost::asio::awaitable<std::optional<Result<LeafPtr>>> lookup(std::shared_ptr<CertAuthority> ca,
                                                              std::string host,
                                                              boost::asio::any_io_executor blocking) {
  co_return co_await leaf_for_host(std::move(ca), std::move(host), std::move(blocking));
}

class LeafCache : public ::testing::Test {
 protected:
  std::future<std::optional<Result<LeafPtr>>> start(const std::shared_ptr<CertAuthority>& ca,
                                                    const std::string& host) {
    return boost::asio::co_spawn(runtime_.executor(), lookup(ca, host, runtime_.blocking_executor()),
                                 boost::asio::use_future);
  }
  LeafPtr get(const std::shared_ptr<CertAuthority>& ca, const std::string& host) {
    auto future = start(ca, host);
    if (future.wait_for(20s) != std::future_status::ready) throw std::runtime_error("leaf_for_host hung");
    auto result = *future.get();
    if (!result) throw std::runtime_error(result.error());
    return result.value();
  }

  Runtime runtime_{2};
};

TEST_F(LeafCache, SecondLookupOfAHostAnswersTheCachedLeaf) {
  auto ca = make_ca();
  EXPECT_EQ(ca->cached_leaf("example.com"), nullptr);
  LeafPtr first = get(ca, "example.com");
  EXPECT_EQ(ca->cached_leaf("example.com"), first);
  EXPECT_EQ(get(ca, "example.com"), first);
}

TEST_F(LeafCache, CaseVariantsOfAHostGetLeavesOfTheirOwn) {
  auto ca = make_ca();
  LeafPtr lower = get(ca, "example.com");
  LeafPtr upper = get(ca, "EXAMPLE.com");
  ASSERT_NE(lower, upper);
  EXPECT_NE(lower->cert_pem, upper->cert_pem);
  EXPECT_EQ(ca->cached_leaf("example.com"), lower);
  EXPECT_EQ(ca->cached_leaf("EXAMPLE.com"), upper);
  EXPECT_EQ(ca->cached_leaf("Example.com"), nullptr);
}

TEST_F(LeafCache, ParallelMissesEndWithOneConsistentLeafPerHost) {
  auto ca = make_ca();
  const std::vector<std::string> hosts = {"a.example", "b.example", "10.0.0.1", "c.example", "d.example"};
  std::vector<std::pair<std::string, std::future<std::optional<Result<LeafPtr>>>>> pending;
  for (int i = 0; i < 50; ++i) {
    const std::string& host = hosts[static_cast<std::size_t>(i) % hosts.size()];
    pending.emplace_back(host, start(ca, host));
  }
  std::map<std::string, LeafPtr> seen;
  for (auto& [host, future] : pending) {
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    auto result = *future.get();
    ASSERT_TRUE(result.ok()) << result.error();
    auto [it, first] = seen.emplace(host, result.value());
    EXPECT_EQ(it->second, result.value()) << "two different leaves handed out for " << host;
  }
  ASSERT_EQ(seen.size(), hosts.size());
  for (const auto& [host, leaf] : seen) {
    EXPECT_EQ(ca->cached_leaf(host), leaf);
    EXPECT_EQ(testing::verify_against(leaf->cert.get(), ca->cert()), "");
    EXPECT_EQ(X509_check_private_key(leaf->cert.get(), leaf->key.get()), 1);
  }
}

TEST_F(LeafCache, FailedGenerationCachesNothing) {
  auto ca = make_ca();
  const std::string host = "caf\xC3\xA9.example";
  auto future = start(ca, host);
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  auto result = *future.get();
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("not ASCII"), std::string::npos) << result.error();
  EXPECT_EQ(ca->cached_leaf(host), nullptr);
}

TEST_F(LeafCache, ANewAuthorityStartsEmptyAndMakesNewLeaves) {
  const InstallationSettings settings = testing::settings_with_ca("EC:P-256");
  auto first = CertAuthority::load(settings);
  auto second = CertAuthority::load(settings);
  ASSERT_TRUE(first.ok() && second.ok());
  LeafPtr before = get(first.value(), "example.com");
  EXPECT_EQ(second.value()->cached_leaf("example.com"), nullptr);
  LeafPtr after = get(second.value(), "example.com");
  EXPECT_NE(
      ASN1_INTEGER_cmp(X509_get0_serialNumber(before->cert.get()), X509_get0_serialNumber(after->cert.get())),
      0);
}

// The miss is generated on the executor handed in, and a hit never needs it.
TEST_F(LeafCache, MissRunsOnTheGivenBlockingExecutorAndHitDoesNot) {
  auto ca = make_ca();
  boost::asio::io_context blocking;
  auto miss = boost::asio::co_spawn(runtime_.executor(), lookup(ca, "example.net", blocking.get_executor()),
                                    boost::asio::use_future);
  // Nothing but this executor can do the work, so the miss completes only once it runs.
  auto keep_running = boost::asio::make_work_guard(blocking);
  std::size_t ran = 0;
  for (int attempt = 0; attempt < 200 && miss.wait_for(0s) != std::future_status::ready; ++attempt) {
    ran += blocking.run_for(50ms);
  }
  ASSERT_EQ(miss.wait_for(5s), std::future_status::ready);
  EXPECT_GT(ran, 0u);
  auto made = *miss.get();
  ASSERT_TRUE(made.ok()) << made.error();

  boost::asio::io_context idle;  // never run
  auto hit = boost::asio::co_spawn(runtime_.executor(), lookup(ca, "example.net", idle.get_executor()),
                                   boost::asio::use_future);
  ASSERT_EQ(hit.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(hit.get()->value(), made.value());
}

}  // namespace
}  // namespace tessavo::proxy
