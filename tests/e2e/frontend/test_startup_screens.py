"""Start-up screens of the real program under Xvfb: the splash, onboarding on a first start, the main page
on the next start with what the user chose kept in the settings file, and the error screens for a feed
that cannot be read or that demands a newer version.

Everything runs in a private network namespace (only loopback exists there).
"""
import contextlib
import json
import os
import shutil
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "support"))

from precondition import precondition_missing  # noqa: E402
from private_net import NamespaceUnavailable, enter_private_network  # noqa: E402
from page_driver import Page, ShellSession, wait_for, xpath_text  # noqa: E402
from local_feed import LocalFeed, feed_body, local_feed_program  # noqa: E402

SUITE = "frontend"
FEED_FAILURE = "Unable to reach our servers. Please try again later."
SETTINGS_FOLDER = "TessavoForApps"


def setUpModule():
    try:
        enter_private_network()
    except NamespaceUnavailable as error:
        precondition_missing(f"no private network namespace: {error}")


@contextlib.contextmanager
def running_program(data_home, program=None, env=None):
    """One start of the program with the given data folder (kept between starts, as a user's is)."""
    app = ShellSession(program=program, env={"XDG_DATA_HOME": data_home, **(env or {})})
    try:
        launched = time.monotonic()
        app.start()
        app.launched = launched
    except BaseException:
        app.stop()
        raise
    try:
        yield app
    finally:
        app.stop()


# What the page knows about when the splash came: milliseconds since the page's navigation began.
SPLASH_TIMES = """
const splash = document.querySelector('.splash');
const art = performance.getEntriesByType('resource').find((e) => e.name.endsWith('/splash_loader.jpg'));
const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
return {shown: !!splash, now: performance.now(), art: art ? art.startTime : null, paint: paint ? paint.startTime : null};
"""


def measure_splash(app, label):
    """Prints the time to the splash (a measurement, never an assertion)."""
    times = wait_for(lambda: (lambda t: t if t["shown"] else None)(app.execute(SPLASH_TIMES)), timeout=15,
                     what="the splash")
    seen = time.monotonic() - app.launched
    parts = [f"first paint {times['paint']:.0f} ms" if times["paint"] is not None else None,
             f"splash image requested at {times['art']:.0f} ms" if times["art"] is not None else None,
             f"splash present when first looked at {times['now']:.0f} ms"]
    print(f"\n[measure] {label}: {', '.join(p for p in parts if p)} after the page began loading; "
          f"{seen:.2f} s from launch through WebKitWebDriver")
    return times


def read_settings(data_home):
    try:
        with open(os.path.join(data_home, SETTINGS_FOLDER, "settings.json")) as file:
            return json.load(file)
    except (OSError, ValueError):
        return None


def write_settings(data_home, record):
    folder = os.path.join(data_home, SETTINGS_FOLDER)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.json"), "w") as file:
        json.dump(record, file)


class BundledFeedTest(unittest.TestCase):
    """The program as shipped: its feed is bundled, so a first start works with no network at all."""

    def test_first_start_without_network_reaches_onboarding(self):
        with tempfile.TemporaryDirectory(prefix="tessavo-data-") as data, running_program(data) as app:
            page = Page(app, SUITE)
            measure_splash(app, "bundled build")
            page.screenshot("bundled-splash")
            wait_for(lambda: page.exists(".onboarding") or page.exists(".error-screen"), timeout=20,
                     what="the screen after the splash")
            page.screenshot("bundled-after-splash")
            self.assertFalse(page.exists(".error-screen"),
                             f"start-up ended on the error screen: {page.body_text()!r}\n{app.program_log()[-2000:]}")
            self.assertTrue(page.exists(".onboarding"))


class LocalFeedCase(unittest.TestCase):
    """Cases on the build that reads its feed from the local feed server."""

    def setUp(self):
        self.program = local_feed_program()
        if not self.program:
            precondition_missing("zorv_local_feed is not built (needs the front end's node_modules)")
        self.feed = LocalFeed()
        self.addCleanup(self.feed.stop)
        self.data = tempfile.mkdtemp(prefix="tessavo-data-")
        self.addCleanup(shutil.rmtree, self.data, ignore_errors=True)

    def program_session(self):
        return running_program(self.data, self.program)


class OnboardingTest(LocalFeedCase):
    @staticmethod
    def app_attribute(app, element, name):
        return app.command("GET", f"/element/{element}/attribute/{name}")

    def test_first_start_onboards_and_the_next_start_opens_the_main_page(self):
        self.feed.set_answer(200, feed_body(stable="1.0.0", news=[{"title": "Local feed news", "link": "/news/1"}]))
        self.feed.start()
        self.assertIsNone(read_settings(self.data))
        with self.program_session() as app:
            page = Page(app, SUITE)
            measure_splash(app, "first start")
            page.screenshot("splash")
            page.find(css=".onboarding", timeout=20)
            self.assertIn("Tessavo for Apps", page.body_text())
            page.screenshot("onboarding-welcome")
            page.click(text="Continue", within="button")
            page.wait_text("Features")
            page.click(text="Continue", within="button")
            page.wait_text("Choose your")
            # The user switches Firebase and Adobe Analytics on (whatever a newcomer starts with).
            def selected():
                line = next(line for line in page.body_text().splitlines() if line.endswith(" selected"))
                return int(line.split(" of ")[0])

            for name in ("Firebase", "Adobe Analytics"):
                switch = page.find(xpath=f"//button[contains(@class,'vendor')][.//strong[normalize-space(.)={xpath_text(name)}]]"
                                         "//button[@role='switch']")
                if self.app_attribute(app, switch, "aria-checked") == "true":
                    continue
                before = selected()
                page.click(xpath=f"//button[contains(@class,'vendor')][.//strong[normalize-space(.)={xpath_text(name)}]]")
                wait_for(lambda: selected() == before + 1, what=f"{name} selected")
            page.screenshot("onboarding-vendors")
            page.click(text="Continue", within="button")
            page.wait_text("Pick a")
            page.click(text="catppuccin-macchiato", within="button")
            wait_for(lambda: app.execute("return document.documentElement.classList.contains('dark')"),
                     what="the dark theme")
            page.screenshot("onboarding-theme")
            page.click(text="Continue", within="button")
            page.wait_text("You're all")
            page.click(text="Continue", within="button")
            page.find(css=".main-page", timeout=10)
            page.wait_text("Local feed news")
            page.screenshot("main-page-first-start")

            def saved():
                record = read_settings(self.data)
                if not record or record.get("hasSeenOnboarding") is not True:
                    return None
                vendors = record.get("vendors", {})
                if not (vendors.get("firebase", {}).get("enabled") and vendors.get("adobe", {}).get("enabled")):
                    return None
                return record if record.get("ui", {}).get("theme") == "catppuccin-macchiato" else None

            record = wait_for(saved, timeout=5, what="the choices in settings.json")
            others = [key for key, vendor in record["vendors"].items()
                      if key not in ("firebase", "adobe") and vendor.get("enabled")]
            self.assertEqual(others, [], "only the switched vendors are on")

        with self.program_session() as app:
            page = Page(app, SUITE)
            measure_splash(app, "next start")
            seen_onboarding = False

            def main_page():
                nonlocal seen_onboarding
                seen_onboarding = seen_onboarding or page.exists(".onboarding")
                return page.exists(".main-page")

            wait_for(main_page, timeout=20, what="the main page")
            self.assertFalse(seen_onboarding, "onboarding came again on the next start")
            self.assertTrue(app.execute("return document.documentElement.classList.contains('dark')"))
            page.wait_text("Local feed news")
            page.screenshot("main-page-next-start")
        self.assertEqual(read_settings(self.data)["ui"]["theme"], "catppuccin-macchiato")


class FeedErrorScreenTest(LocalFeedCase):
    def test_unreadable_feed_then_required_update(self):
        write_settings(self.data, {"hasSeenOnboarding": True})
        # Each start that cannot read the feed ends on the retryable error screen; "Try again"
        # starts again and the next answer is read.
        failures = [
            ("no-server", None),
            ("status-500", (500, {"error": "down"})),
            ("null-body", (200, "null")),
            ("not-json", (200, "<html>maintenance</html>")),
        ]
        with self.program_session() as app:
            page = Page(app, SUITE)
            version = app.execute("return window.__TESSAVO_IPC__.app.version")
            for position, (name, answer) in enumerate(failures):
                with self.subTest(feed=name):
                    if answer is None:
                        self.feed.stop()
                    else:
                        self.feed.set_answer(*answer)
                        self.feed.start()
                    if position > 0:
                        page.click(text="Try again", within="button")
                    page.find(css=".error-screen", timeout=20)
                    heading = page.text_of(page.find(css=".error-screen .heading"))
                    self.assertEqual(heading, FEED_FAILURE)
                    page.find(text="Try again", within="button")
                    page.screenshot(f"error-{name}")

            # A readable feed that is happy with this version: the main page.
            self.feed.set_answer(200, feed_body(stable=version))
            page.click(text="Try again", within="button")
            page.find(css=".main-page", timeout=20)

            # A feed whose minimum is above this version: the update screen, with no retry.
            self.feed.set_answer(200, feed_body(stable="99.1.0", minimum_required="99.0.0"))
            app.command("POST", "/refresh", {})
            page.find(css=".error-screen", timeout=20)
            heading = page.text_of(page.find(css=".error-screen .heading"))
            self.assertEqual(heading,
                             f"You're running version {version}, but version 99.1.0 is available. Please update to continue.")
            page.find(text="Update now", within="button")
            self.assertNotIn("Try again", page.body_text())
            page.screenshot("error-update-required")
            self.assertTrue(all(path == "/v1/feed" for path in self.feed.requests), self.feed.requests)


if __name__ == "__main__":
    unittest.main()
