// Leaf certificates: a cold leaf (key generation and signature) against a cache hit, for the CA kinds
// an installation may use. Goals: cold leaf < 5 ms, cached leaf < 2 us.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <string>

#include "proxy/ca.hpp"
#include "proxy/ca_root.hpp"

namespace {

using tessavo::proxy::CertAuthority;
using tessavo::proxy::InstallationSettings;

std::shared_ptr<CertAuthority> ca_of_kind(const char* kind) {
  InstallationSettings settings;
  if (std::string(kind) == "P-256") {
    auto root = tessavo::proxy::make_root_ca();
    settings.ca_cert_pem = root.value().cert_pem;
    settings.ca_key_pem = root.value().key_pem;
  } else {
    // An RSA-2048 CA signed by its own key, built with the same helpers the tests use.
    tessavo::proxy::PKeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)));
    tessavo::proxy::X509Ptr cert(X509_new());
    X509_set_version(cert.get(), X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Bench CA"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    X509_set_pubkey(cert.get(), key.get());
    X509_sign(cert.get(), key.get(), EVP_sha256());
    settings.ca_cert_pem = tessavo::proxy::certificate_to_pem(cert.get());
    settings.ca_key_pem = tessavo::proxy::private_key_to_pem(key.get());
  }
  return CertAuthority::load(settings).value();
}

void BM_ColdLeaf(benchmark::State& state, const char* kind) {
  auto ca = ca_of_kind(kind);
  for (auto _ : state) {
    auto leaf = ca->generate_leaf("api.example.com");
    if (!leaf) state.SkipWithError(leaf.error().c_str());
    benchmark::DoNotOptimize(leaf);
  }
}
BENCHMARK_CAPTURE(BM_ColdLeaf, p256_ca, "P-256")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ColdLeaf, rsa2048_ca, "RSA-2048")->Unit(benchmark::kMillisecond);

// The lookup a connection makes for an already-seen host, with 1,000 hosts cached.
void BM_CachedLeaf(benchmark::State& state) {
  auto ca = ca_of_kind("P-256");
  for (int i = 0; i < 1000; ++i) {
    std::string host = "host" + std::to_string(i) + ".example.com";
    ca->remember_leaf(host, ca->generate_leaf(host).value());
  }
  const std::string host = "host500.example.com";
  for (auto _ : state) {
    auto leaf = ca->cached_leaf(host);
    benchmark::DoNotOptimize(leaf);
  }
}
BENCHMARK(BM_CachedLeaf)->Unit(benchmark::kNanosecond)->Threads(1)->Threads(4);

// The whole awaitable lookup on a hit, as a connection coroutine runs it.
boost::asio::awaitable<void> look_up(std::shared_ptr<CertAuthority> ca, std::string host,
                                     boost::asio::any_io_executor blocking, std::size_t* found) {
  auto leaf = co_await tessavo::proxy::leaf_for_host(std::move(ca), std::move(host), std::move(blocking));
  *found += leaf.ok() ? 1 : 0;
}

void BM_CachedLeafAwaited(benchmark::State& state) {
  auto ca = ca_of_kind("P-256");
  ca->remember_leaf("api.example.com", ca->generate_leaf("api.example.com").value());
  boost::asio::io_context io;
  std::size_t found = 0;
  for (auto _ : state) {
    boost::asio::co_spawn(io, look_up(ca, "api.example.com", io.get_executor(), &found),
                          boost::asio::detached);
    io.run();
    io.restart();
  }
  if (found != static_cast<std::size_t>(state.iterations())) state.SkipWithError("a cached lookup failed");
}
BENCHMARK(BM_CachedLeafAwaited)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
