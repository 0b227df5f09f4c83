"""Stand-ins for the vendors' collection servers, on 127.0.0.1:443 inside the test's private network
namespace, with certificates from a root the test makes (the program trusts it through OpenSSL's
SSL_CERT_FILE, the standard way to name a trust store)."""
import gzip
import http.server
import os
import ssl
import subprocess
import threading

FIREBASE_HOST = "app-measurement.com"
ADOBE_HOST = "tessavo-shop.sc.omtrdc.net"
HERE = os.path.dirname(os.path.abspath(__file__))
BATCH_PROTO = os.path.join(os.path.dirname(os.path.dirname(HERE)), "unit", "payload", "measurement_batch.proto")

# One upload of the iOS measurement SDK: a screen view and a shop event, in text form for protoc.
FIREBASE_BATCH_TEXT = """
bundles {
  protocol_version: 1
  platform: "ios"
  app_id: "com.tessavo.shop"
  app_version: "3.4.5"
  gmp_app_id: "1:1234567890:ios:0a1b2c3d4e5f"
  app_instance_id: "5B1E2C7A9D3F4E60"
  events {
    name: "_vs"
    timestamp_millis: 1765958400000
    parameters { name: "_sn" string_value: "Basket" }
    parameters { name: "_o" string_value: "auto" }
  }
  events {
    name: "add_to_cart"
    timestamp_millis: 1765958401000
    parameters { name: "item_name" string_value: "Blue Duck" }
    parameters { name: "quantity" int_value: 3 }
  }
}
"""

ADOBE_PATH = ("/b/ss/tessavoshopprod/0/IOSN030000/s54321?AQB=1&ndh=1&pageName=Basket%20Screen"
              "&events=scAdd%2Cevent7&v1=blue%20duck&c2=hero&AQE=1")


def firebase_batch():
    """The batch bytes (made with protoc from the tests' own schema) and their gzip."""
    raw = subprocess.run(["protoc", f"--proto_path={os.path.dirname(BATCH_PROTO)}",
                          "--encode=tessavo.fixture.Payload", os.path.basename(BATCH_PROTO)],
                         input=FIREBASE_BATCH_TEXT.encode(), capture_output=True, check=True, timeout=30).stdout
    return raw, gzip.compress(raw)


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, capture_output=True, check=True, timeout=30)


def make_upstream_pki(folder):
    """A root and one leaf for both vendor hosts; answers (root file, leaf file, key file)."""
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", "root.key", "-out", "root.pem", "-days", "2", "-subj", "/CN=Test Vendor Root",
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
             cwd=folder)
    _openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", "leaf.key",
             "-out", "leaf.csr", "-subj", f"/CN={FIREBASE_HOST}", cwd=folder)
    with open(os.path.join(folder, "leaf.ext"), "w") as ext:
        ext.write(f"subjectAltName=DNS:{FIREBASE_HOST},DNS:{ADOBE_HOST}\n"
                  "extendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
    _openssl("x509", "-req", "-in", "leaf.csr", "-CA", "root.pem", "-CAkey", "root.key", "-CAcreateserial",
             "-out", "leaf.pem", "-days", "2", "-extfile", "leaf.ext", cwd=folder)
    return tuple(os.path.join(folder, name) for name in ("root.pem", "leaf.pem", "leaf.key"))


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 10  # an idle connection ends by itself

    def _record(self, body):
        self.server.received.append({"method": self.command, "host": self.headers.get("Host", ""),
                                     "path": self.path, "headers": dict(self.headers.items()), "body": body})

    def _answer(self, status, body=b"", content_type=None):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self._record(self.rfile.read(length) if 0 < length <= 1 << 20 else b"")
        self._answer(204)

    def do_GET(self):
        self._record(b"")
        # Adobe answers a collection GET with a one-pixel image.
        self._answer(200, b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00"
                          b",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;", "image/gif")

    def log_message(self, *args):
        pass


class _TlsServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def finish_request(self, request, client_address):
        # The handshake runs in the connection's own thread, bounded by a timeout.
        request.settimeout(10)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            tls.close()


class VendorUpstream:
    """HTTPS on 127.0.0.1:443 for both vendor hosts; keeps every request it gets."""

    def __init__(self, leaf, key):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(leaf, key)
        self.context.set_alpn_protocols(["http/1.1"])
        self.server = _TlsServer(("127.0.0.1", 443), _Handler)
        self.server.context = self.context
        self.server.received = []
        self.thread = threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
        self.thread.start()

    @property
    def received(self):
        return self.server.received

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(timeout=5)
