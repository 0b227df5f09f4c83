#pragma once
// The device's side of TLS on lockdown and service connections: it shows its device certificate and demands
// a client certificate from the pair record. libimobiledevice presents the pair record's root certificate
// and the real device accepts that, so either of the host's two certificates passes; anything else fails
// the handshake.
#include <openssl/ssl.h>

#include <memory>

namespace tessavo::fakes {

struct SslCtxFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;

// `impostor`: show a certificate that is not the pair record's DeviceCertificate. Throws when OpenSSL fails.
SslCtxPtr make_device_tls_context(bool impostor);

}  // namespace tessavo::fakes
