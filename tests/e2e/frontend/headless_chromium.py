"""A headless Chromium on loopback showing one page: a real DevTools endpoint for the suites that
inspect a page through the program (the bundled front end, the web-view debugger, the iOS bridge)."""
import json
import shutil
import socket
import subprocess
import tempfile
import urllib.parse
import urllib.request

from webdriver_harness import wait_for

START_SECONDS = 30
STOP_SECONDS = 10


def chromium_binary():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def free_port():
    with socket.create_server(("127.0.0.1", 0)) as probe:
        return probe.getsockname()[1]


def html_page(title, body=""):
    """A data: URL of a page with that title."""
    return "data:text/html," + urllib.parse.quote(f"<title>{title}</title>{body}")


class HeadlessChromium:
    """Started on construction, the page with `page_title` listed within START_SECONDS (then `page`
    is its target record and `version` the endpoint's /json/version); ended by `stop`. With
    `allow_origin`, that origin's WebSockets are admitted as well (Chromium refuses foreign ones)."""

    def __init__(self, page_url, page_title, allow_origin=None):
        self.profile = tempfile.mkdtemp(prefix="tessavo-chromium-")
        self.port = free_port()
        arguments = [chromium_binary(), "--headless=new", "--no-sandbox", f"--remote-debugging-port={self.port}",
                     "--remote-debugging-address=127.0.0.1", f"--user-data-dir={self.profile}",
                     "--disable-background-networking", "--disable-component-update", "--no-first-run",
                     "--disable-gpu"]
        if allow_origin:
            arguments.append(f"--remote-allow-origins={allow_origin}")
        self.process = subprocess.Popen(arguments + [page_url], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        try:
            self.page = wait_for(lambda: self._page(page_title), timeout=START_SECONDS, interval=0.2,
                                 what="Chromium's page")
            self.version = self._get("/json/version")
        except BaseException:
            self.stop()
            raise

    def _get(self, path):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}{path}", timeout=5) as answer:
            return json.load(answer)

    def _page(self, title):
        try:
            targets = self._get("/json")
        except OSError:
            return None
        pages = [t for t in targets if t.get("type") == "page" and t.get("title") == title]
        return pages[0] if pages else None

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=STOP_SECONDS)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=STOP_SECONDS)
        shutil.rmtree(self.profile, ignore_errors=True)
