"""The iOS device tools screen in the real window, on the real back end, with the fake device host standing
in for the phones: it speaks the multiplexer, lockdown (with its TLS session) and the device services as a
phone does, so every answer on screen went the whole way through the program's device client.
The web-view card's page is a headless Chromium page behind the fake's Web Inspector: the DevTools
window reaches it through the program's device tunnel and Web Inspector bridge.
"""
import json
import os
import shutil
import sys
import tempfile
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "frontend"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "support"))

from precondition import precondition_missing  # noqa: E402
from private_net import NamespaceUnavailable, enter_private_network, listening  # noqa: E402
from page_driver import ELEMENT_KEY, Page, ShellSession, wait_for  # noqa: E402
from local_feed import LocalFeed, feed_body, local_feed_program  # noqa: E402
from fake_device import FakeDevice, unused_loopback_address  # noqa: E402
from inspected_browser import PAGE_HEADING, PAGE_TITLE, InspectedBrowser, chromium_binary  # noqa: E402
import devtools_window  # noqa: E402
import phone_scenario as scenario  # noqa: E402

SUITE = "ios_connect"
LIST_SECONDS = 20  # a device scan or a tool's list, through the whole device client
# The web view listing goes through lockdown, the tunnel's handshake and the Web Inspector's check-in.
WEBVIEW_LIST_SECONDS = 30
BRIDGE_END_SECONDS = 15

# Rows of one kind as the screen draws them: the name without its badges, the badges, the line under
# the name, the text on the right.
ROWS_SCRIPT = """
return Array.from(document.querySelectorAll(arguments[0])).map((row) => {
  const name = row.querySelector('.name');
  const bare = name ? name.cloneNode(true) : null;
  if (bare) bare.querySelectorAll('.vqz-badge').forEach((badge) => badge.remove());
  const line = row.querySelector('.line, .sub');
  const side = row.querySelector('.side');
  return {
    udid: row.dataset.udid ?? null,
    current: row.getAttribute('aria-current'),
    name: bare ? bare.textContent.trim() : null,
    badges: Array.from(row.querySelectorAll('.vqz-badge')).map((badge) => badge.textContent.trim()),
    line: line ? line.textContent.trim() : null,
    side: side ? side.textContent.trim() : null,
    sideExpired: side ? side.classList.contains('expired') : null,
  };
});
"""
TOOL_TITLE_SCRIPT = "const h = document.querySelector('.tool-title'); return h ? h.textContent.trim() : null"
# The web-view card's applications as drawn: name, view count, and per page its title, address and number.
WEBVIEW_CARD_SCRIPT = """
return Array.from(document.querySelectorAll("[data-testid='ios-webview-app']")).map((app) => ({
  name: app.querySelector('.app-name').textContent.trim(),
  views: app.querySelector('.views').textContent.trim(),
  pages: Array.from(app.querySelectorAll("[data-testid='ios-webview-page']")).map((page) => [
    page.querySelector('.page-title').textContent.trim(),
    page.querySelector('.page-url') ? page.querySelector('.page-url').textContent.trim() : null,
    page.querySelector('.page-id').textContent.trim()]),
}));
"""


def setUpModule():
    try:
        enter_private_network()
    except NamespaceUnavailable as error:
        precondition_missing(f"no private network namespace: {error}")


class DeviceToolsCase(unittest.TestCase):
    """The program on a private data folder and a local feed; `start_program` points it at a multiplexer."""

    def setUp(self):
        self.program = local_feed_program()
        if not self.program:
            precondition_missing("zorv_local_feed is not built (needs the front end's node_modules)")
        self.data = tempfile.mkdtemp(prefix="tessavo-ios-connect-")
        self.addCleanup(shutil.rmtree, self.data, ignore_errors=True)
        os.makedirs(os.path.join(self.data, "TessavoForApps"))
        with open(os.path.join(self.data, "TessavoForApps", "settings.json"), "w") as file:
            json.dump({"hasSeenOnboarding": True}, file)
        self.feed = LocalFeed()
        self.feed.set_answer(200, feed_body(stable="1.0.0"))
        self.feed.start()
        self.addCleanup(self.feed.stop)

    def start_program(self, mux_address):
        self.app = ShellSession(program=self.program, env={"XDG_DATA_HOME": self.data, "USBMUXD_SOCKET_ADDRESS": mux_address})
        self.addCleanup(self.app.stop)
        self.app.start()
        self.page = Page(self.app, SUITE)
        self.page.find(css=".main-page", timeout=25)


class IosConnectTest(DeviceToolsCase):
    def rows(self, css):
        return self.app.execute(ROWS_SCRIPT, css)

    def text(self, css):
        """The text content of the first element matching, once it is shown."""
        element = self.page.find(css=css, timeout=LIST_SECONDS)
        return self.app.execute("return arguments[0].textContent", {ELEMENT_KEY: element})

    def settled_device_rows(self, count):
        """The device rows once the scan is over and `count` of them are drawn."""
        self.page.find(css="[data-testid='ios-devices']", timeout=10)
        heading = wait_for(lambda: (lambda h: h if h != "Scanning…" else None)(
            self.app.execute("return document.querySelector(\"[data-testid='ios-devices'] h2\").textContent.trim()")),
            timeout=LIST_SECONDS, what="the device scan to end")
        self.assertEqual(heading, f"{count} devices")
        return self.rows("[data-testid='ios-device']")

    def open_tool(self, tool, header_prefix):
        """Opens a tool and waits until its list is read; answers the panel's header."""
        self.page.click(css=f"[data-testid='ios-tool-{tool}']")
        return wait_for(lambda: (lambda h: h if h and h.startswith(header_prefix) and not h.endswith("loading…")
                                 else None)(self.app.execute(TOOL_TITLE_SCRIPT)),
                        timeout=LIST_SECONDS, what=f"the {tool} tool's list")

    def close_tool(self):
        self.page.click(css="[data-testid='ios-tool-back']")
        self.page.find(css="[data-testid='ios-tool-apps']")
        self.assertFalse(self.page.exists(".tool-panel"))

    def test_device_tools_show_what_the_phone_holds(self):
        fake = FakeDevice(scenario.two_devices())
        self.addCleanup(fake.stop)
        self.start_program(fake.start())
        page = self.page

        # The iOS page's button, as a user reaches the screen.
        page.click(css="button.platform.ios")
        page.click(css="[data-testid='ios-device-tools']", timeout=15)
        self.assertEqual(self.text("[data-testid='ios-status'] strong"), "Device runtime ready")
        self.assertEqual(self.text("[data-testid='ios-status'] p"),
                         "usbmuxd is running — connected devices will appear below.")

        devices = self.settled_device_rows(2)
        tablet, phone = devices
        self.assertEqual([tablet["udid"], phone["udid"]], [scenario.TABLET_UDID, scenario.PHONE_UDID], devices)
        self.assertEqual((tablet["name"], tablet["badges"]), (scenario.TABLET_NAME, ["Tap Trust"]))
        self.assertEqual((phone["name"], phone["badges"]), (scenario.PHONE_NAME, []))
        # Listed second, yet chosen: only a paired device answers the tools.
        self.assertEqual((tablet["current"], phone["current"]), (None, "true"))
        self.assertEqual(phone["line"], f"USB · iOS {scenario.PHONE_VERSION} · {scenario.PHONE_TYPE}")
        page.screenshot("device-list")

        header = self.open_tool("apps", "Apps on")
        self.assertEqual(header, f"Apps on {scenario.PHONE_NAME} · 3 apps")
        apps = self.rows("[data-testid='ios-app']")
        self.assertEqual([app["name"] for app in apps], scenario.SORTED_APP_NAMES, apps)
        self.assertEqual({app["name"]: app["badges"] for app in apps},
                         {name: ["Debuggable"] if name == scenario.DEBUGGABLE_APP else []
                          for name in scenario.SORTED_APP_NAMES})
        self.assertEqual([(app["line"], app["side"]) for app in apps],
                         [("com.example.camera", "2.0 (200)"), ("com.example.notes", "0.9 (90)"),
                          ("com.example.zeta", "4.1 (410)")])
        page.screenshot("apps")
        self.close_tool()

        header = self.open_tool("profiles", "Profiles on")
        self.assertEqual(header, f"Profiles on {scenario.PHONE_NAME} · 2 profiles")
        profiles = {row["name"]: row for row in self.rows("[data-testid='ios-profile']")}
        self.assertEqual(sorted(profiles), sorted([scenario.EXPIRED_PROFILE, scenario.CURRENT_PROFILE]))
        expired, current = profiles[scenario.EXPIRED_PROFILE], profiles[scenario.CURRENT_PROFILE]
        self.assertEqual((expired["badges"], expired["sideExpired"]), (["Expired", "Debuggable"], True))
        self.assertIn("2020", expired["side"])
        self.assertEqual((current["badges"], current["sideExpired"]), (["Debuggable"], False))
        self.assertIn(scenario.CURRENT_EXPIRY[:4], current["side"])
        self.assertEqual(current["line"], "Example Team · EXAMPLE123 · 2 devices")
        page.screenshot("provisioning-profiles")
        self.close_tool()

        header = self.open_tool("certificates", "Profiles on")
        self.assertEqual(header, f"Profiles on {scenario.PHONE_NAME} · 2 profiles")
        self.assertEqual(self.text("[data-testid='ios-proxy-ca'] strong"), "Proxy root CA is installed")
        configs = self.rows("[data-testid='ios-config-profile']")
        self.assertEqual([(row["name"], row["badges"], row["line"]) for row in configs], [
            (scenario.OTHER_CONFIG_PROFILE, ["Locked"], "Example Corp · com.example.wifi"),
            (scenario.PROXY_CA_PROFILE, ["Proxy CA"], "com.tessavo.rootca"),
        ])
        page.screenshot("certificates")

    def test_an_unreachable_multiplexer_is_explained(self):
        self.start_program(unused_loopback_address())
        page, app = self.page, self.app

        # The title bar's Tools menu reaches the screen too.
        page.click(css="button[aria-label='Tools menu']")
        page.click(css="button.item[data-item='ios-device-tools']")
        page.find(css=".ios-connect")

        status = app.call("ios_status")
        self.assertEqual(status["status"], 200, status)
        self.assertIs(status["body"]["usbmuxd_ready"], False, status)
        remedy = status["body"]["remedy"]
        self.assertTrue(remedy, status)
        self.assertEqual(self.text("[data-testid='ios-status'] strong"), "Device runtime unavailable")
        self.assertEqual(self.text("[data-testid='ios-status'] p"), remedy)

        self.assertEqual(self.text("[data-testid='ios-devices'] .scan-error .title"), "Couldn't scan devices")
        listed = app.call("ios_list_devices")
        self.assertNotEqual(listed["status"], 200, listed)
        error = listed["body"] if isinstance(listed["body"], str) else json.dumps(listed["body"])
        self.assertTrue(error.startswith("could not reach usbmuxd (device socket io failed)."), error)
        self.assertEqual(self.text("[data-testid='ios-devices'] .scan-error .description"), error)
        # Nothing is selected, so no tool is offered.
        self.assertFalse(page.exists("[data-testid='ios-device']"))
        self.assertFalse(page.exists("[data-testid='ios-tool-apps']"))
        page.screenshot("multiplexer-unreachable")


class IosWebViewTest(DeviceToolsCase):
    """The web-view card; the fake carries the device tunnel into a TUN device, and a phone's page is a
    headless Chromium page."""

    @classmethod
    def setUpClass(cls):
        if not chromium_binary():
            precondition_missing("chromium is not installed")
        if not os.path.exists("/dev/net/tun"):
            precondition_missing("no /dev/net/tun for the fake device's tunnel")
        cls.chromium = InspectedBrowser()

    @classmethod
    def tearDownClass(cls):
        cls.chromium.stop()

    def start(self, devices):
        """The fake with these devices, then the program on its iOS device tools screen."""
        self.fake = FakeDevice(devices)
        self.addCleanup(self.fake.stop)
        self.start_program(self.fake.start())
        self.page.click(css="button.platform.ios")
        self.page.click(css="[data-testid='ios-device-tools']", timeout=15)

    def open_web_views(self):
        """Opens the web-view card and waits until its list is read; answers the card's header."""
        self.page.click(css="[data-testid='ios-tool-webview']", timeout=WEBVIEW_LIST_SECONDS)
        return wait_for(lambda: (lambda h: h if h and h.startswith("Web Inspector ·") and not h.endswith("connecting…")
                                 else None)(self.app.execute(TOOL_TITLE_SCRIPT)),
                        timeout=WEBVIEW_LIST_SECONDS, what="the web view list")

    def window_labels(self):
        answer = self.app.call("plugin:window|get_all_windows")
        self.assertEqual(answer["status"], 200, answer)
        return answer["body"]

    def test_a_phone_page_opens_in_the_web_inspector_and_evaluates(self):
        self.start(scenario.phone_with_web_view(self.chromium.page_socket))
        page, app = self.page, self.app
        header = self.open_web_views()
        self.assertEqual(header, "Web Inspector · 1 app, 1 view",
                         f"{app.execute('return document.body.innerText')}\n{self.fake.log()}")
        self.assertEqual(app.execute(WEBVIEW_CARD_SCRIPT), [{
            "name": scenario.WEB_APP_NAME, "views": "1 view",
            "pages": [[scenario.WEB_PAGE_TITLE, scenario.WEB_PAGE_URL, f"#{scenario.WEB_PAGE_ID}"]]}])
        page.screenshot("webview-card")

        main_handle = app.current_window()
        page.click(css="[data-testid='ios-webview-page']")
        label = f"safari-devtools-{scenario.PHONE_UDID}-PID_412-{scenario.WEB_PAGE_ID}"
        wait_for(lambda: label in self.window_labels(), timeout=WEBVIEW_LIST_SECONDS, what=f"the window {label}")
        handles = wait_for(lambda: (lambda h: h if len(h) == 2 else None)(app.window_handles()), timeout=15,
                           what="the Web Inspector window's handle")
        app.switch_to_window(next(h for h in handles if h != main_handle))

        # The front end, on the bridge's local port for the phone's page.
        address = urllib.parse.urlsplit(wait_for(
            lambda: (lambda href: href if href.startswith("tessavo://devtools/") else None)(
                app.execute("return location.href")), timeout=15, what="the front end's address"))
        self.assertEqual(address.path, "/inspector.html")
        host, _, path = urllib.parse.parse_qs(address.query)["ws"][0].partition("/")
        self.assertEqual(path, f"devtools/page/{scenario.WEB_PAGE_ID}")
        self.assertEqual(host.split(":")[0], "localhost")
        bridge_port = int(host.split(":")[1])
        self.assertNotEqual(bridge_port, self.chromium.port)
        self.assertTrue(listening(bridge_port))

        devtools_window.wait_connected(app)
        # The Elements panel draws the page's document, as Chromium sent it.
        devtools_window.wait_elements_text(app, PAGE_HEADING)
        # 42 is computed by the page; its title is Chromium's page's own, which no listing carries.
        for expression, value in (("6*7", 42), ("document.title", PAGE_TITLE)):
            with self.subTest(expression=expression):
                self.assertEqual(devtools_window.evaluate(app, expression), {"value": value, "error": None})
        page.screenshot("webview-devtools")

        # Closing the window ends its bridge: nothing stays listening for the phone's page.
        app.command("DELETE", "/window")
        app.switch_to_window(main_handle)
        wait_for(lambda: not listening(bridge_port), timeout=BRIDGE_END_SECONDS, interval=0.2,
                 what="the bridge to end with its window")
        self.assertNotIn(label, self.window_labels())

    def test_the_card_says_why_there_is_nothing_to_open(self):
        self.start(scenario.phones_without_web_views())
        cases = (
            # Only applications that show a page are listed.
            (scenario.QUIET_UDID, "No inspectable web views",
             "Enable Settings › Apps › Safari › Advanced › Web Inspector on the device, open an app with a web "
             "view, then refresh."),
            (scenario.NO_INSPECTOR_UDID, "Couldn't reach Web Inspector",
             "this device does not offer the Web Inspector service.\n"
             "Enable Settings › Apps › Safari › Advanced › Web Inspector."),
        )
        for udid, title, description in cases:
            with self.subTest(udid=udid):
                self.page.click(css=f"[data-testid='ios-device'][data-udid='{udid}']", timeout=LIST_SECONDS)
                wait_for(lambda: self.app.execute(
                    "return document.querySelector(\"[data-testid='ios-device'][aria-current='true']\")?.dataset.udid")
                    == udid, what="the phone to be chosen")
                self.assertEqual(self.open_web_views(), "Web Inspector · 0 apps, 0 views")
                shown = self.app.execute(
                    "const e = document.querySelector('.tool-body .vqz-empty');"
                    "return e ? [e.querySelector('.title').textContent, e.querySelector('.description').textContent]"
                    " : null")
                self.assertEqual(shown, [title, description])
                self.assertFalse(self.page.exists("[data-testid='ios-webview-page']"))
                self.page.screenshot(f"webview-card-empty-{udid}")


if __name__ == "__main__":
    unittest.main()
