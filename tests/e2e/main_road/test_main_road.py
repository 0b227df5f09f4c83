"""The main road of the real program under Xvfb: switch vendors on in the vendor editor, open the iOS proxy
page (the proxy starts and shows its port), send hits through the proxy with curl as a phone would, and
find each hit in its vendor's view of the report.

The test runs in a private network and mount namespace whose /etc/hosts sends the vendors' real host
names to loopback, where stand-in servers answer; the program needs no hook for it.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "frontend"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "support"))

from precondition import precondition_missing  # noqa: E402
from private_net import NamespaceUnavailable, enter_private_network  # noqa: E402
from page_driver import Page, ShellSession, wait_for  # noqa: E402
from local_feed import LocalFeed, feed_body, local_feed_program  # noqa: E402
from vendor_upstream import (ADOBE_HOST, ADOBE_PATH, FIREBASE_HOST, VendorUpstream, firebase_batch,  # noqa: E402
                             make_upstream_pki)

SUITE = "main_road"

# Keeps every captured entry the shell delivers to the page, beside the page's own listener.
RECORD_CAPTURES = """
const ipc = window.__TESSAVO_IPC__;
window.__e2eCaptures = [];
const original = ipc.deliver;
ipc.deliver = (batch) => {
  for (const [name, payload] of batch) if (name === 'proxy-request') window.__e2eCaptures.push(payload);
  return original.call(ipc, batch);
};
"""


def setUpModule():
    try:
        enter_private_network({FIREBASE_HOST: "127.0.0.1", ADOBE_HOST: "127.0.0.1"})
    except NamespaceUnavailable as error:
        precondition_missing(f"no private network namespace: {error}")


def tab_xpath(label):
    """A report tab by its label, whatever its letter case."""
    lowered = "translate(normalize-space(.), 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')"
    return f"//div[@role='tab'][contains({lowered}, '{label}')]"


def curl(port, root, url, *options):
    """One request through the proxy, as a phone would send it; answers (status, HTTP version)."""
    env = {k: v for k, v in os.environ.items() if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}
    result = subprocess.run(
        ["curl", "-sS", "--max-time", "15", "--proxy", f"http://127.0.0.1:{port}", "--cacert", root,
         "-o", "/dev/null", "-w", "%{http_code} %{http_version}", *options, url],
        capture_output=True, text=True, timeout=30, env=env)
    if result.returncode != 0:
        raise AssertionError(f"curl {url} failed ({result.returncode}): {result.stderr.strip()}")
    status, version = result.stdout.split()
    return int(status), version


class MainRoadTest(unittest.TestCase):
    def setUp(self):
        program = local_feed_program()
        if not program:
            precondition_missing("zorv_local_feed is not built (needs the front end's node_modules)")
        self.work = tempfile.mkdtemp(prefix="tessavo-road-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.data = os.path.join(self.work, "data")
        os.makedirs(os.path.join(self.data, "TessavoForApps"))
        # A user who went through onboarding earlier and switched no vendor on.
        with open(os.path.join(self.data, "TessavoForApps", "settings.json"), "w") as file:
            json.dump({"hasSeenOnboarding": True}, file)
        self.upstream_root, leaf, key = make_upstream_pki(self.work)
        self.upstream = VendorUpstream(leaf, key)
        self.addCleanup(self.upstream.stop)
        self.feed = LocalFeed()
        self.feed.set_answer(200, feed_body(stable="1.0.0"))
        self.feed.start()
        self.addCleanup(self.feed.stop)
        self.app = ShellSession(program=program,
                                env={"XDG_DATA_HOME": self.data, "SSL_CERT_FILE": self.upstream_root})
        self.addCleanup(self.app.stop)
        self.app.start()
        self.page = Page(self.app, SUITE)

    def settings(self):
        try:
            with open(os.path.join(self.data, "TessavoForApps", "settings.json")) as file:
                return json.load(file)
        except (OSError, ValueError):
            return {}

    def enable_vendors_in_editor(self, names):
        page = self.page
        page.find(css=".main-page", timeout=25)
        page.click(css="button[aria-label='Settings menu']")
        page.click(css="button.item[data-item='vendors']")
        page.find(css=".vqz-modal-frame")
        for name in names:
            switch = f"button[role='switch'][aria-label='{name}']"
            self.assertEqual(self.app.command("GET", f"/element/{page.find(css=switch)}/attribute/aria-checked"), "false")
            page.click(css=switch)
            wait_for(lambda: self.app.command("GET", f"/element/{page.find(css=switch)}/attribute/aria-checked") == "true",
                     what=f"{name} switched on")
        wait_for(lambda: f"enabled · {len(names)}" in page.body_text().lower(), what="the enabled group")
        page.screenshot("vendor-editor")
        # Switches are applied together; the reload the editor offers can wait.
        page.click(text="Apply", within="button")
        page.click(text="Later", within="button")
        wait_for(lambda: not page.exists(".vqz-modal-frame") and "Reload required" not in page.body_text(),
                 what="the editor and its question to close")

    def test_hits_reach_their_vendor_views(self):
        page, app = self.page, self.app
        self.enable_vendors_in_editor(["Firebase", "Adobe Analytics"])
        vendors = wait_for(lambda: (lambda v: v if v.get("firebase", {}).get("enabled") and v.get("adobe", {}).get("enabled")
                                    else None)(self.settings().get("vendors", {})), timeout=5,
                           what="both vendors on in settings.json")
        self.assertEqual(sorted(k for k, v in vendors.items() if v.get("enabled")), ["adobe", "firebase"])

        # The iOS proxy page starts the proxy and shows where the phone must point.
        page.click(css="button.platform.ios")
        endpoint = page.find(css=".endpoint-card .endpoint", timeout=20)
        # The port shows once the proxy listens; loopback is the only address in this namespace.
        match = wait_for(lambda: re.fullmatch(r"127\.0\.0\.1:(\d+)", page.text_of(endpoint).strip()), timeout=15,
                         what="the proxy's address and port")
        port = int(match.group(1))
        status = app.call("get_proxy_status")
        self.assertEqual(status["status"], 200, status)
        self.assertIs(status["body"].get("running"), True, status)
        self.assertEqual(status["body"].get("port"), port, status)
        page.find(text="Running", within="span")
        page.screenshot("ios-proxy-page")
        root = os.path.join(self.data, "TessavoForApps", "proxy-ca", "root-ca.pem")
        wait_for(lambda: os.path.exists(root), timeout=5, what="the proxy's root certificate")

        page.click(text="Open the report", within="button")
        page.find(css=".report", timeout=10)
        app.execute(RECORD_CAPTURES)

        raw, zipped = firebase_batch()
        batch_file = os.path.join(self.work, "batch.gz")
        with open(batch_file, "wb") as out:
            out.write(zipped)
        self.assertEqual(curl(port, root, f"https://{FIREBASE_HOST}/a", "--http2", "-X", "POST",
                              "--data-binary", f"@{batch_file}", "-H", "Content-Encoding: gzip",
                              "-H", "Content-Type: application/x-www-form-urlencoded"), (204, "2"))
        self.assertEqual(curl(port, root, f"https://{ADOBE_HOST}{ADOBE_PATH}", "--http1.1"), (200, "1.1"))

        # The vendors' servers got the requests as sent.
        got = {(r["method"], r["host"], r["path"]): r for r in self.upstream.received}
        self.assertIn(("POST", FIREBASE_HOST, "/a"), got, list(got))
        self.assertEqual(got[("POST", FIREBASE_HOST, "/a")]["body"], zipped)
        self.assertIn(("GET", ADOBE_HOST, ADOBE_PATH), got, list(got))

        # The entry the shell delivered carries the decoded batch.
        captures = wait_for(lambda: (lambda c: c if len(c) >= 2 else None)(app.execute("return window.__e2eCaptures")),
                            timeout=10, what="two captured entries")
        firebase = next(c for c in captures if c["request"]["url"].startswith(f"https://{FIREBASE_HOST}/"))
        self.assertEqual(firebase["_detection"]["vendor"], "firebase")
        self.assertEqual(firebase["request"]["postData"].get("_encoding"), "gzip")
        self.assertEqual(firebase["request"]["postData"].get("_decodedSize"), len(raw))
        bundle = firebase["_payload"]["bundles"][0]
        self.assertEqual(bundle["app_id"], "com.tessavo.shop")
        self.assertEqual([e["name"] for e in bundle["events"]], ["_vs", "add_to_cart"])
        parameters = {p["name"]: p for p in bundle["events"][1]["parameters"]}
        self.assertEqual(parameters["item_name"]["string_value"], "Blue Duck")
        self.assertEqual(str(parameters["quantity"]["int_value"]), "3")

        # Firebase view: both events under readable names; the shop event's parameters in its detail.
        page.click(xpath=tab_xpath("firebase"))
        page.find(xpath="//div[contains(@class,'hit-row')][contains(., 'screen_view')]")
        page.click(xpath="//div[contains(@class,'hit-row')][contains(., 'add_to_cart')]")
        detail = page.wait_text("Blue Duck")
        for text in ("add_to_cart", "item_name", "quantity", "com.tessavo.shop"):
            self.assertIn(text, detail)
        page.screenshot("report-firebase")
        page.click(xpath="//div[contains(@class,'hit-row')][contains(., 'screen_view')]")
        detail = page.wait_text("firebase_screen")
        self.assertIn("Basket", detail)
        page.screenshot("report-firebase-screen-view")

        # Adobe Analytics view: the page hit with its report suite, events and variables.
        page.click(xpath=tab_xpath("adobe"))
        page.click(xpath="//div[contains(@class,'hit-row')][contains(., 'Basket Screen')]")
        detail = page.wait_text("blue duck")
        for text in ("tessavoshopprod", "scAdd", "event7", "eVar 1"):
            self.assertIn(text, detail)
        page.screenshot("report-adobe")
        page.click(text="Props (1)")
        detail = page.wait_text("hero")
        self.assertIn("Prop 2", detail)
        page.screenshot("report-adobe-props")


if __name__ == "__main__":
    unittest.main()
