"""A headless Chromium on loopback showing one page: the web content a phone's app shows, for the fake
device's Web Inspector to carry (its `page_socket`).

No foreign origin is admitted: the fake's page client sends no Origin, and the DevTools front end
must come through the program's bridge, never straight here.
"""
import json
import shutil
import socket
import subprocess
import tempfile
import urllib.parse
import urllib.request

from page_driver import wait_for

PAGE_TITLE = "Duck Shop checkout"
PAGE_HEADING = "Quack"
PAGE_URL = "data:text/html," + urllib.parse.quote(f"<title>{PAGE_TITLE}</title><h1>{PAGE_HEADING}</h1>")
START_SECONDS = 30
STOP_SECONDS = 10


def chromium_binary():
    return shutil.which("chromium")


def free_port():
    with socket.create_server(("127.0.0.1", 0)) as probe:
        return probe.getsockname()[1]


class InspectedBrowser:
    """Started on construction (the page listed within START_SECONDS), ended by `stop`."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="tessavo-chromium-")
        self.port = free_port()
        self.process = subprocess.Popen(
            [chromium_binary(), "--headless=new", "--no-sandbox", f"--remote-debugging-port={self.port}",
             "--remote-debugging-address=127.0.0.1", f"--user-data-dir={self.profile}",
             "--disable-background-networking", "--disable-component-update", "--no-first-run",
             "--disable-gpu", PAGE_URL],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.page_socket = wait_for(self._page_socket, timeout=START_SECONDS, interval=0.2,
                                        what="Chromium's page")
        except BaseException:
            self.stop()
            raise

    def _page_socket(self):
        """The page's DevTools WebSocket address, once Chromium lists it."""
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json", timeout=2) as answer:
                targets = json.load(answer)
        except OSError:
            return None
        pages = [t for t in targets if t.get("type") == "page" and t.get("title") == PAGE_TITLE]
        return pages[0]["webSocketDebuggerUrl"] if pages else None

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=STOP_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=STOP_SECONDS)
        shutil.rmtree(self.profile, ignore_errors=True)
