// TLS server contexts are made once per leaf and refuse a leaf whose key is not its certificate's.
#include "proxy/net/tls_server_contexts.hpp"

#include <gtest/gtest.h>

#include "proxy/ca_leaf.hpp"
#include "proxy/ca_openssl.hpp"
#include "proxy/ca_root.hpp"

namespace tessavo::proxy::net {
namespace {

class TlsServerContextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto root = make_root_ca();
    ASSERT_TRUE(root.ok()) << root.error();
    auto cert = parse_certificate_pem(root.value().cert_pem);
    auto key = parse_private_key_pem(root.value().key_pem);
    ASSERT_TRUE(cert.ok() && key.ok());
    ca_cert_ = std::move(cert).value();
    ca_key_ = std::move(key).value();
  }

  LeafPtr leaf(const std::string& host) {
    auto made = generate_leaf_certificate(host, ca_cert_.get(), ca_key_.get(), EVP_sha256(),
                                          "http://crl.example/ca.crl");
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error());
    return made.ok() ? made.value() : nullptr;
  }

  X509Ptr ca_cert_;
  PKeyPtr ca_key_;
};

TEST_F(TlsServerContextsTest, OneContextPerLeaf) {
  TlsServerContexts contexts;
  auto first_leaf = leaf("one.example");
  auto second_leaf = leaf("two.example");
  auto first = contexts.for_leaf(first_leaf);
  auto again = contexts.for_leaf(first_leaf);
  auto second = contexts.for_leaf(second_leaf);
  ASSERT_TRUE(first.ok() && again.ok() && second.ok());
  EXPECT_EQ(first.value(), again.value());
  EXPECT_NE(first.value(), second.value());
  EXPECT_EQ(X509_cmp(SSL_CTX_get0_certificate(second.value()->native_handle()), second_leaf->cert.get()), 0);
}

TEST_F(TlsServerContextsTest, KeyOfAnotherLeafIsRefused) {
  auto first = leaf("one.example");
  auto second = leaf("two.example");
  auto mixed = std::make_shared<LeafCertificate>();
  mixed->cert = X509Ptr(X509_dup(first->cert.get()));
  EVP_PKEY_up_ref(second->key.get());
  mixed->key = PKeyPtr(second->key.get());
  TlsServerContexts contexts;
  auto context = contexts.for_leaf(mixed);
  ASSERT_FALSE(context.ok());
  EXPECT_FALSE(context.error().empty());
}

}  // namespace
}  // namespace tessavo::proxy::net
