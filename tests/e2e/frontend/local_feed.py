"""The feed service on this machine, for the program build that reads its feed from
http://localhost:<FEED_PORT>/v1/feed (zorv_local_feed, made by this folder's CMakeLists.txt).

The answer can be changed between starts: a JSON body, a status, or no server at all.
"""
import http.server
import json
import os
import threading

from page_driver import ROOT

FEED_PORT = int(os.environ.get("TESSAVO_E2E_FEED_PORT", "47180"))


def local_feed_program():
    """The program build that reads the local feed: $ZORV_LOCAL_FEED, else beside $ZORV's build."""
    path = os.environ.get("ZORV_LOCAL_FEED")
    if not path:
        zorv = os.environ.get("ZORV") or os.path.join(ROOT, "build", "dev", "src", "zorv")
        build = os.path.dirname(os.path.dirname(zorv))
        path = os.path.join(build, "tests", "e2e", "frontend", "zorv_local_feed")
    return path if os.access(path, os.X_OK) else None


def feed_body(stable=None, minimum_required=None, news=()):
    return {"news": list(news), "ads": [],
            "versions": {"zorv": {"stable": stable, "beta": None, "minimum_required": minimum_required}}}


class _Handler(http.server.BaseHTTPRequestHandler):
    def _cors(self):
        # The page's origin is the app scheme; the feed is read with a JSON content type, so the
        # web view asks first.
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Access-Control-Allow-Headers", "Content-Type")
        self.send_header("Access-Control-Allow-Methods", "GET")

    def do_OPTIONS(self):
        self.send_response(204)
        self._cors()
        self.end_headers()

    def do_GET(self):
        status, body = self.server.answer
        self.server.requests.append(self.path)
        payload = body.encode() if isinstance(body, str) else json.dumps(body).encode()
        self.send_response(status)
        self._cors()
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def log_message(self, *args):
        pass


class LocalFeed:
    """Serves GET /v1/feed on 127.0.0.1:FEED_PORT while running."""

    def __init__(self):
        self.server = None
        self.thread = None
        self.requests = []
        self.answer = (200, feed_body())

    def set_answer(self, status, body):
        self.answer = (status, body)
        if self.server:
            self.server.answer = self.answer

    def start(self):
        if self.server:
            return
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", FEED_PORT), _Handler)
        self.server.daemon_threads = True
        self.server.answer = self.answer
        self.server.requests = self.requests
        self.thread = threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
        self.thread.start()

    def stop(self):
        if not self.server:
            return
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(timeout=5)
        self.server = None
