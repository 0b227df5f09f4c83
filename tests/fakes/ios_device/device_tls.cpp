#include "tests/fakes/ios_device/device_tls.hpp"

#include <openssl/x509_vfy.h>

#include <stdexcept>

#include "tests/fakes/ios_device/pair_credentials.hpp"

namespace tessavo::fakes {
namespace {

int check_host_certificate(X509_STORE_CTX* store, void* /*unused*/) {
  X509* presented = X509_STORE_CTX_get0_cert(store);
  const PairCredentials& pairing = pair_credentials();
  if (presented && (X509_cmp(presented, pairing.host.certificate.get()) == 0 ||
                    X509_cmp(presented, pairing.root.certificate.get()) == 0)) {
    return 1;
  }
  X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
  return 0;
}

}  // namespace

SslCtxPtr make_device_tls_context(bool impostor) {
  SslCtxPtr context(SSL_CTX_new(TLS_server_method()));
  const CertifiedKey& identity = impostor ? impostor_device_credentials() : pair_credentials().device;
  if (!context || SSL_CTX_use_certificate(context.get(), identity.certificate.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context.get(), identity.key.get()) != 1) {
    throw std::runtime_error("fake device: cannot set up its TLS identity");
  }
  // Old devices speak TLS 1.0 and libimobiledevice caps at it for them; accept whatever the host offers.
  SSL_CTX_set_security_level(context.get(), 0);
  SSL_CTX_set_min_proto_version(context.get(), TLS1_VERSION);
  SSL_CTX_set_num_tickets(context.get(), 0);
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  SSL_CTX_set_cert_verify_callback(context.get(), check_host_certificate, nullptr);
  return context;
}

}  // namespace tessavo::fakes
