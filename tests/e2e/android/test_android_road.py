"""The Android road in the real window: pick the phone and the app, follow the phone's log into the report's
Firebase view, take a screenshot from the report's footer. The only stand-in is the fake adb server; the
program runs Debian's adb client against it, so every answer on screen went the whole way through adb.
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "frontend"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "support"))
sys.path.insert(0, HERE)

from precondition import precondition_missing  # noqa: E402
from private_net import NamespaceUnavailable, enter_private_network  # noqa: E402
from page_driver import Page, ShellSession, artifacts_dir, wait_for  # noqa: E402
from local_feed import LocalFeed, feed_body, local_feed_program  # noqa: E402
import android_scenario as scenario  # noqa: E402
from adb_scenario import bilevel_png, png_of_size  # noqa: E402  (on the path through android_scenario)

SUITE = "android"
ADB_SECONDS = 20  # a listing or a step that runs a few adb commands against the fake
LINE_CAP_BYTES = 64 * 1024  # the longest line the shell hands the page
VALUE_PREVIEW_CHARS = 2000  # what a table shows of a longer value

# Cards of the device page as drawn: serial, state, title, badge text and colour, chips, whether it
# offers itself as a button.
DEVICE_CARDS_SCRIPT = """
return Array.from(document.querySelectorAll("[data-testid='android-device']")).map((card) => {
  const badge = card.querySelector('.vqz-badge');
  return {
    serial: card.dataset.serial,
    state: card.dataset.state,
    title: card.querySelector('.title').textContent.trim(),
    badge: badge ? badge.textContent.trim() : null,
    badgeAccent: badge ? badge.style.getPropertyValue('--accent').trim() : null,
    chips: Array.from(card.querySelectorAll('.chip')).map((chip) => chip.textContent.trim()),
    hint: card.querySelector('.hint') ? card.querySelector('.hint').textContent.trim() : null,
    role: card.getAttribute('role'),
  };
});
"""
PACKAGE_ROWS_SCRIPT = """
return Array.from(document.querySelectorAll("[data-testid='android-package']")).map((row) => ({
  name: row.dataset.name,
  badge: row.querySelector('.vqz-badge').textContent.trim(),
}));
"""
# The memory history keeps the route out of location; the app's router knows it.
ROUTE_SCRIPT = "return document.querySelector('#app').__vue_app__.config.globalProperties.$router.currentRoute.value.path"
ROW_TEXTS_SCRIPT = "return Array.from(document.querySelectorAll('.report .hit-row')).map((row) => row.textContent.trim())"
# The detail pane's event parameters by their raw names (a friendlier name may be shown beside).
PARAMETERS_SCRIPT = """
const params = {};
for (const table of document.querySelectorAll('.report .vqz-kv')) {
  for (const row of table.querySelectorAll('tr')) {
    const key = row.querySelector('.key');
    const value = row.querySelector('.value');
    if (!key || !value) continue;
    const raw = value.querySelector('.raw-key');
    const bare = value.cloneNode(true);
    bare.querySelectorAll('.raw-key').forEach((element) => element.remove());
    params[raw ? raw.textContent.trim() : key.textContent.trim()] = bare.textContent.trim();
  }
}
return params;
"""
# The length and the end of the value shown for the parameter "blob".
BLOB_VALUE_SCRIPT = """
const row = Array.from(document.querySelectorAll('.report .vqz-kv tr'))
  .find((tr) => tr.querySelector('.key') && tr.querySelector('.key').textContent.trim() === 'blob');
const text = row.querySelector('.value').textContent.trim();
return {length: text.length, end: text.slice(-40)};
"""
FACTS_SCRIPT = """
const facts = {};
const terms = document.querySelectorAll('.vqz-modal-frame .facts dt');
for (const term of terms) facts[term.textContent.trim()] = term.nextElementSibling.textContent.trim();
return facts;
"""


def setUpModule():
    try:
        enter_private_network()
    except NamespaceUnavailable as error:
        precondition_missing(f"no private network namespace: {error}")


def tab_xpath(label):
    lowered = "translate(normalize-space(.), 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')"
    return f"//div[@role='tab'][contains({lowered}, '{label}')]"


def row_xpath(text):
    return f"//div[contains(@class,'hit-row')][contains(., '{text}')]"


def quoted_shell_request(*argv):
    """The service text adb sends for `adb shell` with every word single-quoted by the front end."""
    return "shell:" + " ".join(f"'{word}'" for word in argv)


def stop_fake(fake, port):
    # The fake answers kill-server by stopping; should it be gone already, nothing listens and the
    # client only reports that.
    subprocess.run(["adb", "-P", str(port), "kill-server"], capture_output=True, timeout=15)
    fake.stop()


class AndroidRoadTest(unittest.TestCase):
    def setUp(self):
        program = local_feed_program()
        if not program:
            precondition_missing("zorv_local_feed is not built (needs the front end's node_modules)")
        self.data = tempfile.mkdtemp(prefix="tessavo-android-")
        self.addCleanup(shutil.rmtree, self.data, ignore_errors=True)
        os.makedirs(os.path.join(self.data, "TessavoForApps"))
        with open(os.path.join(self.data, "TessavoForApps", "settings.json"), "w") as file:
            json.dump({"hasSeenOnboarding": True,
                       "vendors": {"firebase": {"enabled": True, "customRules": [], "position": 0}}}, file)
        self.feed = LocalFeed()
        self.feed.set_answer(200, feed_body(stable="1.0.0"))
        self.feed.start()
        self.addCleanup(self.feed.stop)

        self.fake = scenario.FakeAdbServer(scenario.two_phones()).start()
        port = self.fake.port
        self.addCleanup(stop_fake, self.fake, port)
        self.addCleanup(self.keep_request_log)
        # adb starts a real server on a port where nothing listens; this one must be the fake.
        socket.create_connection(("127.0.0.1", port), timeout=5).close()

        self.app = ShellSession(program=program,
                                env={"XDG_DATA_HOME": self.data, "ANDROID_ADB_SERVER_PORT": str(port)})
        self.addCleanup(self.app.stop)
        self.app.start()
        self.page = Page(self.app, SUITE)
        self.page.find(css=".main-page", timeout=25)

    def keep_request_log(self):
        """What the program asked the phone, beside the screenshots, for reading a failure."""
        with open(os.path.join(artifacts_dir(SUITE), "adb-requests.json"), "w") as out:
            json.dump(self.fake.requests(), out, indent=1)

    def route(self):
        return self.app.execute(ROUTE_SCRIPT)

    def wait_route(self, path):
        wait_for(lambda: self.route() == path, timeout=ADB_SECONDS, what=f"the route {path}")

    def shell_requests(self, command):
        return [r for r in self.fake.requests() if (r.get("argv") or [None])[0] == command]

    def test_phone_app_hits_and_screenshot(self):
        page, app, fake = self.page, self.app, self.fake

        # --- the device page --------------------------------------------------------------------
        page.click(css="button.platform.android")
        self.wait_route("/android")
        cards = wait_for(lambda: (lambda c: c if len(c) == 2 and c[0]["chips"] else None)(app.execute(DEVICE_CARDS_SCRIPT)),
                         timeout=ADB_SECONDS, what="two device cards with the ready phone's details")
        ready, unauthorized = cards
        self.assertEqual(ready, {
            "serial": scenario.READY_SERIAL, "state": "device", "title": scenario.LISTED_MODEL, "badge": "device",
            "badgeAccent": "var(--color-success)", "chips": [scenario.LISTED_MODEL, f"Android {scenario.ANDROID_VERSION}",
                                                             f"API {scenario.SDK_VERSION}", scenario.MEMORY_TEXT],
            "hint": "Use this device", "role": "button"})
        self.assertEqual(unauthorized, {
            "serial": scenario.UNAUTHORIZED_SERIAL, "state": "unauthorized", "title": scenario.UNAUTHORIZED_SERIAL,
            "badge": "unauthorized", "badgeAccent": "var(--color-warning)", "chips": [], "hint": None, "role": None})
        page.screenshot("01-devices")

        # A phone that has not accepted the computer cannot be picked.
        page.click(css=f"[data-testid='android-device'][data-serial='{scenario.UNAUTHORIZED_SERIAL}']")
        page.settle()
        self.assertEqual(self.route(), "/android")
        self.assertEqual(self.shell_requests("setprop"), [])
        page.find(text="Select your device", within="h1")

        # --- the app page -----------------------------------------------------------------------
        page.click(css=f"[data-testid='android-device'][data-serial='{scenario.READY_SERIAL}']")
        self.wait_route("/android/packages")
        rows = wait_for(lambda: app.execute(PACKAGE_ROWS_SCRIPT), timeout=ADB_SECONDS, what="the package rows")
        self.assertEqual(rows, [{"name": p["name"], "badge": f"v{p['versionCode']}"} for p in scenario.PACKAGES])
        # Picking the phone turned Firebase's verbose logging on, one quoted setprop per tag.
        setprops = wait_for(lambda: (lambda s: s if len(s) >= 4 else None)(self.shell_requests("setprop")),
                            timeout=ADB_SECONDS, what="four setprop calls")
        self.assertEqual([r["argv"] for r in setprops], [["setprop", tag, "VERBOSE"] for tag in scenario.FIREBASE_LOG_TAGS])
        self.assertEqual([r["request"] for r in setprops],
                         [quoted_shell_request("setprop", tag, "VERBOSE") for tag in scenario.FIREBASE_LOG_TAGS])
        self.assertTrue(all(r["serial"] == scenario.READY_SERIAL for r in setprops), setprops)
        for tag in scenario.FIREBASE_LOG_TAGS:
            self.assertEqual(fake.device_prop(scenario.READY_SERIAL, tag), "VERBOSE")
        page.screenshot("02-packages")

        # --- the report -------------------------------------------------------------------------
        page.click(css=f"[data-testid='android-package'][data-name='{scenario.SHOP}']")
        self.wait_route("/report")
        page.find(css=".report", timeout=10)
        self.assertEqual(page.text_of(page.find(css="[data-testid='adb-footer-device']")).strip(), scenario.LISTED_MODEL)
        self.assertEqual(page.text_of(page.find(css="[data-testid='adb-footer-package']")).strip(), scenario.SHOP)
        self.assertEqual(fake.device_prop(scenario.READY_SERIAL, scenario.DEBUG_APP_PROP), scenario.SHOP)
        self.assertIn(quoted_shell_request("setprop", scenario.DEBUG_APP_PROP, scenario.SHOP),
                      [r["request"] for r in self.shell_requests("setprop")])
        self.assertTrue(fake.wait_for_logcat_streams(1, timeout=ADB_SECONDS), "no logcat stream opened")
        logcat = self.shell_requests("logcat")
        self.assertEqual([(r["serial"], r["argv"]) for r in logcat], [(scenario.READY_SERIAL, ["logcat", "-s", "FA", "FA-SVC"])])

        page.click(css="[data-testid='adb-footer-device']")
        popup = page.text_of(page.find(css="[data-testid='adb-footer-popup']"))
        for text in (scenario.LISTED_MODEL, scenario.READY_SERIAL, f"Android {scenario.ANDROID_VERSION}",
                     f"API {scenario.SDK_VERSION}", "Screenshot"):
            self.assertIn(text, popup)
        page.screenshot("03-report-device-popup")
        page.click(css="[data-testid='adb-footer-device']")
        wait_for(lambda: not page.exists("[data-testid='adb-footer-popup']"), what="the popup to close")

        # --- hits from the phone's log ----------------------------------------------------------
        # The other app logs first: once the shop's rows show, its bundle was read and left out.
        lines = scenario.other_app_bundle() + scenario.shop_bundle()
        self.assertEqual(fake.push_logcat(lines), len(lines))
        page.click(xpath=tab_xpath("firebase"))
        texts = wait_for(lambda: (lambda t: t if len(t) >= 2 else None)(app.execute(ROW_TEXTS_SCRIPT)),
                         timeout=ADB_SECONDS, what="the shop's two events in the Firebase view")
        self.assertEqual(len(texts), 2, texts)
        self.assertIn("screen_view", texts[0] + texts[1])
        self.assertIn("add_to_cart", texts[0] + texts[1])
        self.assertFalse([t for t in texts if "forecast" in t or "weather" in t], texts)

        page.click(xpath=row_xpath("add_to_cart"))
        detail = page.wait_text("Blue Duck")
        for text in ("item_name", "quantity", scenario.SHOP):
            self.assertIn(text, detail)
        params = app.execute(PARAMETERS_SCRIPT)
        self.assertEqual({k: params.get(k) for k in ("item_name", "quantity")}, {"item_name": "Blue Duck", "quantity": "3"})
        page.screenshot("04-firebase-add-to-cart")
        page.click(xpath=row_xpath("screen_view"))
        detail = page.wait_text("BasketActivity")
        self.assertIn("Basket", detail)
        page.screenshot("05-firebase-screen-view")

        # --- bundles past the budgets -----------------------------------------------------------
        # A 4 MiB parameter value: the shell cuts its log line, the table shows the value cut again.
        lines = scenario.big_value_bundle()
        self.assertEqual(fake.push_logcat(lines), len(lines))
        page.click(xpath=row_xpath("big_payload"), timeout=ADB_SECONDS)
        cut = page.text_of(page.find(css=".report [data-testid='kv-cut-text']", timeout=ADB_SECONDS))
        self.assertEqual(cut, "A" * VALUE_PREVIEW_CHARS + "…")
        page.screenshot("06-firebase-long-value")
        # The window answers the next click: the section's other tab, and back.
        page.click(text="User Properties", within="button")
        page.find(text="No user properties", within="td")
        page.click(text="Event Parameters", within="button")
        page.click(css=".report [data-testid='kv-show-all']")
        whole = app.execute(BLOB_VALUE_SCRIPT)
        self.assertLess(whole["length"], LINE_CAP_BYTES)
        self.assertTrue(whole["end"].endswith(f"A… [line cut after {LINE_CAP_BYTES} bytes]"), whole)

        # A bundle nested 20,000 blocks deep shows as a marked malformed entry.
        lines = scenario.deeply_nested_bundle()
        self.assertEqual(fake.push_logcat(lines), len(lines))
        page.click(xpath=row_xpath("Malformed bundle"), timeout=ADB_SECONDS)
        detail = page.wait_text("Blocks nested deeper than 32 levels; the rest of the bundle was not read.")
        self.assertIn(scenario.SHOP, detail)
        page.screenshot("07-firebase-malformed")

        # --- a screenshot from the footer -------------------------------------------------------
        page.click(css="[data-testid='adb-footer-device']")
        page.click(css="[data-testid='adb-footer-screenshot']")
        page.find(css=".vqz-modal-frame")
        page.click(text="Take Screenshot", within="button")
        page.find(css="[data-testid='screenshot-image']", timeout=ADB_SECONDS)
        width, height = scenario.SCREEN_SIZE
        facts = wait_for(lambda: (lambda f: f if "App" in f else None)(app.execute(FACTS_SCRIPT)), timeout=10,
                         what="the capture's facts with its record")
        self.assertEqual(facts["Dimensions"], f"{width} × {height}")
        self.assertEqual(facts["Format"], "PNG")
        self.assertEqual(facts["App"], scenario.SHOP)
        self.assertEqual(facts["Device"], scenario.LISTED_MODEL)
        page.screenshot("08-screenshot-taken")

        folder = os.path.join(self.data, "TessavoForApps", "screenshots")
        index = os.path.join(folder, "index.jsonl")
        wait_for(lambda: os.path.exists(index), timeout=10, what="the screenshot index")
        captures = [name for name in os.listdir(folder) if name.endswith(".png")]
        self.assertEqual(len(captures), 1, captures)
        name = captures[0]
        with open(os.path.join(folder, name), "rb") as capture:
            self.assertEqual(capture.read(), png_of_size(width, height))
        self.assertTrue(os.path.getsize(os.path.join(folder, "thumbs", name[:-4] + ".jpg")) > 0)
        with open(index) as file:
            records = [json.loads(line) for line in file if line.strip()]
        self.assertEqual(len(records), 1, records)
        record = records[0]
        self.assertEqual({k: record[k] for k in ("file", "width", "height", "size", "package", "device",
                                                  "androidVersion", "apiLevel")},
                         {"file": name, "width": width, "height": height, "size": os.path.getsize(os.path.join(folder, name)),
                          "package": scenario.SHOP, "device": scenario.LISTED_MODEL,
                          "androidVersion": scenario.ANDROID_VERSION, "apiLevel": scenario.SDK_VERSION})
        # The capture went through the phone's temporary file, which is gone again.
        self.assertEqual([r["argv"] for r in self.shell_requests("screencap")],
                         [["screencap", "-p", "/sdcard/tv_screenshot_tmp.png"]])
        self.assertEqual([r["argv"] for r in self.shell_requests("rm")], [["rm", "-f", "/sdcard/tv_screenshot_tmp.png"]])
        self.assertIsNone(fake.device_file(scenario.READY_SERIAL, "/sdcard/tv_screenshot_tmp.png"))

        page.click(css="[data-testid='screenshot-tab-gallery']")
        tile = page.find(css=f"[data-testid='screenshot-tile'][data-file='{name}']", timeout=10)
        wait_for(lambda: app.execute("const img = arguments[0].querySelector('img');"
                                     "return Boolean(img && img.complete && img.naturalWidth > 0)",
                                     {"element-6066-11e4-a52e-4f735466cecf": tile}),
                 timeout=10, what="the tile's picture")
        self.assertEqual(len(app.execute("return document.querySelectorAll(\"[data-testid='screenshot-tile']\")")), 1)
        page.screenshot("09-screenshot-gallery")

        # --- captures past the limits are refused before they are decoded, and not kept ---------
        page.click(css="[data-testid='screenshot-tab-screenshot']")
        kept = sorted(os.listdir(folder))
        refused = [(bilevel_png(12000, 12000), "The image is 12000 × 12000 pixels"),
                   (b"<html><body>503 Service Unavailable</body></html>", "The file is not a PNG image."),
                   (bytes(33 * 1024 * 1024), "The file is larger than 32.00 MB")]
        for number, (data, reason) in enumerate(refused):
            with self.subTest(reason=reason):
                fake.set_screencap(scenario.READY_SERIAL, data)
                page.click(css="[data-testid='screenshot-take']")
                dialog = "div.vqz-dialog[aria-label='Screenshot refused']"
                self.assertIn(reason, page.text_of(page.find(css=dialog, timeout=ADB_SECONDS)))
                page.screenshot(f"{10 + number:02d}-screenshot-refused")
                page.click(css=f"{dialog} button.confirm")
                wait_for(lambda: not page.exists(dialog), timeout=10, what="the dialog to close")
                self.assertEqual(sorted(os.listdir(folder)), kept)
        self.assertEqual(os.listdir(os.path.join(folder, "thumbs")), [name[:-4] + ".jpg"])
        with open(index) as file:
            self.assertEqual(len([line for line in file if line.strip()]), 1)


if __name__ == "__main__":
    unittest.main()
