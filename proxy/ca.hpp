#pragma once
// The proxy's root certificate authority: signs one leaf certificate per intercepted host and keeps
// them in a per-host cache for the life of one proxy start.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/result.hpp"
#include "proxy/ca_leaf.hpp"
#include "proxy/ca_openssl.hpp"
#include "proxy/installation_settings.hpp"

namespace tessavo::proxy {

class CertAuthority : public std::enable_shared_from_this<CertAuthority> {
 public:
  // Parses the CA pair and makes the signed configuration profile (unless the settings hand one over).
  // Errors start with "failed to parse CA key: ", "failed to parse CA cert: ",
  // "failed to re-sign CA cert: " (certificate and key do not belong together) or
  // "failed to sign configuration profile: " or "invalid CRL URL: ", followed by the cause.
  static Result<std::shared_ptr<CertAuthority>> load(const InstallationSettings& settings);

  // The cached leaf of exactly this host text (case-sensitive), or null.
  LeafPtr cached_leaf(std::string_view host) const;

  // Makes a fresh leaf for host synchronously (no cache involved). Blocking work: call it on the
  // blocking pool.
  Result<LeafPtr> generate_leaf(std::string_view host) const;

  // Stores a freshly made leaf unless another one for the host got there first, and answers the one
  // the cache holds, so every caller of one host ends with the same leaf.
  LeafPtr remember_leaf(const std::string& host, LeafPtr leaf);

  const std::string& cert_pem() const { return cert_pem_; }
  const std::string& cert_der() const { return cert_der_; }
  // DER-encoded CMS signed data around the XML profile that carries the root certificate.
  const std::string& signed_profile() const { return signed_profile_; }
  const std::string& crl_url() const { return crl_url_; }
  const std::string& setup_host() const { return setup_host_; }
  const std::string& check_host() const { return check_host_; }
  X509* cert() const { return cert_.get(); }
  EVP_PKEY* key() const { return key_.get(); }

 private:
  CertAuthority() = default;

  struct HostHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  X509Ptr cert_;
  PKeyPtr key_;
  const EVP_MD* digest_ = nullptr;  // null for Ed25519
  std::string cert_pem_;
  std::string cert_der_;
  std::string signed_profile_;
  std::string crl_url_;
  std::string setup_host_;
  std::string check_host_;

  mutable std::shared_mutex cache_mutex_;
  std::unordered_map<std::string, LeafPtr, HostHash, std::equal_to<>> leaf_cache_;
};

// The installation's CA from its folder (see load_installation_settings), made on first start: the
// one call a proxy start needs. Errors are texts for the user; nothing here ends the process.
Result<std::shared_ptr<CertAuthority>> load_cert_authority(const std::filesystem::path& folder);

// The leaf for host (already cut at its first ':'): from the cache, or made on the blocking executor
// while the calling coroutine waits without holding any lock. A failed generation caches nothing;
// the error text is the generator's, or "cert generation task failed: {}" when the job itself failed.
boost::asio::awaitable<Result<LeafPtr>> leaf_for_host(std::shared_ptr<CertAuthority> ca, std::string host,
                                                      boost::asio::any_io_executor blocking);

}  // namespace tessavo::proxy
