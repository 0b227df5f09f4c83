"""The web view debugger in its own real window: the Tools menu opens it for the chosen phone, a scan
finds the phone's DevTools sockets through Debian's adb client and the fake adb server, and Inspect
opens the page in the bundled DevTools front end, which evaluates in the page. Behind the phone's
socket is a headless Chromium on loopback, so every answer went through adb's forward and the
program's DevTools relay.
"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "frontend"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "support"))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "android"))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "shell"))

from precondition import precondition_missing  # noqa: E402
from private_net import NamespaceUnavailable, enter_private_network, listening  # noqa: E402
from page_driver import ELEMENT_KEY, Page, ShellSession, WebDriverError, wait_for  # noqa: E402
from local_feed import LocalFeed, feed_body, local_feed_program  # noqa: E402
from android_scenario import FakeAdbServer  # noqa: E402
import devtools_window  # noqa: E402
from headless_chromium import HeadlessChromium  # noqa: E402
from window_manager import close_like_a_window_manager  # noqa: E402

SUITE = "webview_debugger"
SERIAL = "R58M12ABCDE"
MODEL = "Pixel 7"
LISTED_MODEL = "Pixel_7"  # adb lists a model with anything but letters and digits made "_"
PACKAGE = "com.example.app"
APP_SOCKET = f"{PACKAGE}_devtools_remote"
PAGE_TITLE = "Duck Shop"
PAGE_URL = "data:text/html," + urllib.parse.quote(f"<title>{PAGE_TITLE}</title><h1>Quack</h1>")
ADB_SECONDS = 30  # a scan forwards, probes and removes a forward per socket, each through adb
CLOSE_SECONDS = 15  # the clean-up runs a few adb commands before the window goes
RELAY_PORT = 9223
WINDOW_TITLE = "WebView Debugger"
STALE_TEXT = ("No live debuggable instances — the sockets found were stale. Re-open Chrome or your WebView "
              "and try again.")
TEXTS_SCRIPT = "return Array.from(document.querySelectorAll(arguments[0])).map((element) => element.textContent.trim())"
ROUTE_SCRIPT = "return document.querySelector('#app').__vue_app__.config.globalProperties.$router.currentRoute.value.path"


def setUpModule():
    try:
        enter_private_network()
    except NamespaceUnavailable as error:
        precondition_missing(f"no private network namespace: {error}")


def browser_version(browser):
    """The four-part number after the first slash, as the screen shows it."""
    match = re.search(r"/(\d+\.\d+\.\d+\.\d+)", browser)
    return match.group(1) if match else browser


def stop_fake(fake, port):
    subprocess.run(["adb", "-P", str(port), "kill-server"], capture_output=True, timeout=15)
    fake.stop()


class WebViewDebuggerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if shutil.which("chromium") is None:
            precondition_missing("Debian's chromium is not installed")
        # No origin is admitted beyond Chromium's own: the bundled front end's WebSocket carries
        # tessavo://devtools, so a relay that passed it on would be refused.
        cls.chromium = HeadlessChromium(PAGE_URL, PAGE_TITLE)

    @classmethod
    def tearDownClass(cls):
        cls.chromium.stop()

    def setUp(self):
        program = local_feed_program()
        if not program:
            precondition_missing("zorv_local_feed is not built (needs the front end's node_modules)")
        self.data = tempfile.mkdtemp(prefix="tessavo-webview-")
        self.addCleanup(shutil.rmtree, self.data, ignore_errors=True)
        os.makedirs(os.path.join(self.data, "TessavoForApps"))
        with open(os.path.join(self.data, "TessavoForApps", "settings.json"), "w") as file:
            json.dump({"hasSeenOnboarding": True}, file)
        self.feed = LocalFeed()
        self.feed.set_answer(200, feed_body(stable="1.0.0"))
        self.feed.start()
        self.addCleanup(self.feed.stop)

        # The phone lists the page's socket, but nothing answers behind it until the test says so.
        self.fake = FakeAdbServer({"devices": [
            {"serial": SERIAL, "usb": "1-1", "product": "lynx", "model": MODEL, "device": "lynx",
             "abstract_sockets": {APP_SOCKET: None}},
        ]}).start()
        port = self.fake.port
        self.addCleanup(stop_fake, self.fake, port)
        socket.create_connection(("127.0.0.1", port), timeout=5).close()

        self.app = ShellSession(program=program,
                                env={"XDG_DATA_HOME": self.data, "ANDROID_ADB_SERVER_PORT": str(port)})
        self.addCleanup(self.app.stop)
        self.app.start()
        self.page = Page(self.app, SUITE)
        self.page.find(css=".main-page", timeout=25)

    def forwards(self):
        return subprocess.run(["adb", "-P", str(self.fake.port), "forward", "--list"], capture_output=True,
                              text=True, timeout=20).stdout

    def choose_phone(self):
        page, app = self.page, self.app
        page.click(css="button.platform.android")
        page.click(css=f"[data-testid='android-device'][data-serial='{SERIAL}']", timeout=ADB_SECONDS)
        wait_for(lambda: app.execute(ROUTE_SCRIPT) == "/android/packages", timeout=ADB_SECONDS, what="the app page")

    def open_debugger_window(self):
        """Tools → WebView Debugger in the main window, then switches to the window that opens; answers the
        main window's handle and the debugger's."""
        page, app = self.page, self.app
        main_handle = app.current_window()
        page.click(css="button[aria-label='Tools menu']")
        page.click(css="button.item[data-item='chrome-inspector']")
        handles = wait_for(lambda: (lambda h: h if len(h) == 2 else None)(app.window_handles()), timeout=15,
                           what="the debugger window")
        handle = next(h for h in handles if h != main_handle)
        app.switch_to_window(handle)
        wait_for(lambda: app.execute("return window.__TESSAVO_IPC__.windowLabel") == "webview-debugger",
                 what="its label")
        wait_for(lambda: app.execute(ROUTE_SCRIPT) == "/webview-debugger", timeout=15, what="the debugger's route")
        return main_handle, handle

    def inspect_in_debugger_window(self):
        """Opens the debugger window and inspects the phone's page, so that the relay listens on 9223 and
        adb forwards 9222; answers the two windows' handles."""
        self.fake.set_abstract_socket(SERIAL, APP_SOCKET, f"127.0.0.1:{self.chromium.port}")
        handles = self.open_debugger_window()
        self.page.click(css="[data-testid='webview-debugger-socket']", timeout=ADB_SECONDS)
        self.page.click(css="[data-testid='webview-debugger-inspect']", timeout=ADB_SECONDS)
        self.page.find(css="[data-testid='webview-debugger-frame']", timeout=ADB_SECONDS)
        wait_for(lambda: listening(RELAY_PORT), timeout=ADB_SECONDS, what="the relay on 9223")
        self.assertIn(f"tcp:9222 localabstract:{APP_SOCKET}", self.forwards())
        return handles

    def click_close(self, css):
        """Clicks a Close button whose window (or the whole program) may be gone before the click answers."""
        element = self.page.find(css=css)
        try:
            self.app.command("POST", f"/element/{element}/click", {})
        except WebDriverError:
            pass

    def forward_removals(self, since):
        return [r["request"] for r in self.fake.requests()[since:] if r["request"].startswith("host:killforward:")]

    def test_scan_pick_inspect_and_evaluate(self):
        page, app = self.page, self.app
        self.choose_phone()
        self.open_debugger_window()
        self.assertEqual(page.text_of(page.find(css="[data-testid='webview-debugger-device']")), LISTED_MODEL)

        # The first scan (on opening) finds the socket, but nothing answers behind it.
        error = page.find(css="[data-testid='webview-debugger-error']", timeout=ADB_SECONDS)
        self.assertEqual(page.text_of(error), STALE_TEXT)
        self.assertFalse(page.exists("[data-testid='webview-debugger-empty']"))
        page.screenshot("01-stale-socket")
        self.assertEqual(self.forwards().strip(), "")  # the probe's forward went again

        # With the page's browser behind the socket, a new scan names the web view by its package.
        self.fake.set_abstract_socket(SERIAL, APP_SOCKET, f"127.0.0.1:{self.chromium.port}")
        page.click(css="[data-testid='webview-debugger-scan']")
        row = page.find(css="[data-testid='webview-debugger-socket']", timeout=ADB_SECONDS)
        version = browser_version(self.chromium.version["Browser"])
        self.assertEqual(page.text_of(page.find(css="[data-testid='webview-debugger-sockets'] h3")),
                         "Available Debug Sockets (1)")
        self.assertIn(f"WebView in {PACKAGE} ({version})", page.text_of(row))
        self.assertIn(APP_SOCKET, page.text_of(row))
        self.assertFalse(page.exists("[data-testid='webview-debugger-error']"))
        page.screenshot("02-live-socket")

        page.click(css="[data-testid='webview-debugger-socket']")
        heading = page.find(css="[data-testid='webview-debugger-targets'] h3", timeout=ADB_SECONDS)
        self.assertEqual(page.text_of(heading), "Debuggable Pages (1)")
        page.screenshot("03-pages")
        # (WebDriver counts a clipped one-line title as not displayed; its text is what matters)
        self.assertEqual(app.execute(TEXTS_SCRIPT, "[data-testid='webview-debugger-target-title']"), [PAGE_TITLE])
        selected = page.find(css="[data-testid='webview-debugger-selected']")
        self.assertIn("Forwarding to localhost:9222", page.text_of(selected))
        self.assertIn(f"tcp:9222 localabstract:{APP_SOCKET}", self.forwards())

        page.click(css="[data-testid='webview-debugger-inspect']")
        outer = page.find(css="[data-testid='webview-debugger-frame']", timeout=ADB_SECONDS)
        self.assertEqual(app.execute(TEXTS_SCRIPT, "[data-testid='webview-debugger-frame-title']"), [PAGE_TITLE])

        # Into the embedded page, then into the front end it frames, and evaluate in the phone's page.
        app.command("POST", "/frame", {"id": {ELEMENT_KEY: outer}})
        inner = page.find(css="iframe", timeout=15)
        app.command("POST", "/frame", {"id": {ELEMENT_KEY: inner}})
        # The expression travels the front end's WebSocket, the relay, adb's forward and the phone's socket.
        devtools_window.wait_connected(app)
        self.assertEqual(devtools_window.evaluate(app, "6*7"), {"value": 42, "error": None})
        app.command("POST", "/frame/parent", {})
        app.command("POST", "/frame/parent", {})
        page.screenshot("04-devtools")

        # Back keeps the relay and the forward; the screen shows the pages again.
        page.click(css="[data-testid='webview-debugger-back']")
        page.find(css="[data-testid='webview-debugger-targets']")
        self.assertEqual(app.call("get_devtools_proxy_status", {"proxyPort": 9223})["body"]["running"], True)
        self.assertIn("tcp:9222", self.forwards())

        # Disconnect drops the forward and goes back to the instances; the relay stays until it closes.
        page.click(css="[data-testid='webview-debugger-disconnect']")
        page.find(css="[data-testid='webview-debugger-sockets']")
        self.assertNotIn("tcp:9222", self.forwards())

    def check_closing(self, close):
        """Inspects a page in the debugger window, closes the window with `close` and checks that nothing
        of it is left: the window goes only after its clean-up."""
        app = self.app
        self.choose_phone()
        main_handle, handle = self.inspect_in_debugger_window()
        since = len(self.fake.requests())
        close()
        app.switch_to_window(main_handle)
        wait_for(lambda: handle not in app.window_handles(), timeout=CLOSE_SECONDS, what="the window to go")
        self.assertFalse(listening(RELAY_PORT))
        self.assertEqual(app.call("get_devtools_proxy_status", {"proxyPort": RELAY_PORT})["body"],
                         {"running": False, "proxy_port": None, "target_port": None})
        self.assertIn("host:killforward:tcp:9222", self.forward_removals(since))
        self.assertNotIn("tcp:9222", self.forwards())

    def test_closing_the_window_by_its_close_button_cleans_up(self):
        self.check_closing(lambda: self.click_close("header.title-bar button[aria-label='Close']"))

    def test_closing_the_window_from_the_window_manager_cleans_up(self):
        self.check_closing(lambda: close_like_a_window_manager(self.app.xvfb.display, WINDOW_TITLE))

    def test_closing_the_program_from_the_main_window_cleans_up_first(self):
        app = self.app
        self.choose_phone()
        main_handle, _ = self.inspect_in_debugger_window()
        app.switch_to_window(main_handle)
        since = len(self.fake.requests())
        self.click_close("header.title-bar button[aria-label='Close']")
        wait_for(lambda: "exit status" in app.program_log(), timeout=CLOSE_SECONDS, what="the program to end")
        self.assertIn("exit status 0", app.program_log())
        requests = [r["request"] for r in self.fake.requests()[since:]]
        # The debugger's forward went before the exit hook stopped the adb server.
        self.assertIn("host:killforward:tcp:9222", requests)
        self.assertIn("host:kill", requests)
        self.assertLess(requests.index("host:killforward:tcp:9222"), requests.index("host:kill"))
        self.assertFalse(listening(RELAY_PORT))


if __name__ == "__main__":
    unittest.main()
