"""The iOS device tools screen in the real window, on the real back end, with the fake device host as the
only stand-in: it speaks the multiplexer, lockdown (with its TLS session) and the device services as a
phone does, so every answer on screen went the whole way through the program's device client.
"""
import json
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "frontend"))

from private_net import NamespaceUnavailable, enter_private_network  # noqa: E402
from page_driver import ELEMENT_KEY, Page, ShellSession, wait_for  # noqa: E402
from local_feed import LocalFeed, feed_body, local_feed_program  # noqa: E402
from fake_device import FakeDevice, unused_loopback_address  # noqa: E402
import phone_scenario as scenario  # noqa: E402

SUITE = "ios_connect"
LIST_SECONDS = 20  # a device scan or a tool's list, through the whole device client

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


def setUpModule():
    try:
        enter_private_network()
    except NamespaceUnavailable as error:
        raise unittest.SkipTest(f"no private network namespace: {error}")


class IosConnectTest(unittest.TestCase):
    def setUp(self):
        self.program = local_feed_program()
        if not self.program:
            self.skipTest("zorv_local_feed is not built (needs the front end's node_modules)")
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
        script = "const h = document.querySelector('.tool-title'); return h ? h.textContent.trim() : null"
        return wait_for(lambda: (lambda h: h if h and h.startswith(header_prefix) and not h.endswith("loading…")
                                 else None)(self.app.execute(script)),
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


if __name__ == "__main__":
    unittest.main()
