"""A hostile feed in the real window: its bad entries are dropped one by one and the main page shows the
good ones; its markup styles nothing outside its ad; its links open in the user's browser (a recording
stand-in is the desktop's default handler in the test's own home), and nothing takes the main window
away from the app's page.

Everything runs in a private network namespace (only loopback exists there).
"""
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "support"))

from precondition import precondition_missing  # noqa: E402
from private_net import NamespaceUnavailable, enter_private_network  # noqa: E402
from page_driver import Page, ShellSession, wait_for  # noqa: E402
from local_feed import FEED_PORT, LocalFeed, local_feed_program  # noqa: E402
from test_startup_screens import write_settings  # noqa: E402

SUITE = "frontend"
FEED_ORIGIN = f"http://127.0.0.1:{FEED_PORT}"
EVIL = f"{FEED_ORIGIN}/evil-creative"
LANDING = f"{FEED_ORIGIN}/landing"
GOOD_NEWS = f"{FEED_ORIGIN}/news/good"
LONG_TITLE = "W" * (256 * 1024)

# Each bad entry sits among good ones; the markup tries to restyle and cover the app.
HOSTILE_FEED = {
    "news": [None, {"title": LONG_TITLE, "link": f"{FEED_ORIGIN}/news/long"}, 42, {"title": {"text": "x"}},
             {"title": "Good news", "link": GOOD_NEWS}],
    "ads": [
        None,
        "not an ad",
        {"id": "ad-slot-home-mid", "type": "html", "creative": {"html": (
            "<p style='position: fixed; inset: 0; z-index: 9999'>Creative text "
            f"<a href='{EVIL}'>evil link</a> <a href='{LANDING}' target='_blank'>landing link</a></p>"
            "<style>body { background: rgb(255, 0, 0) !important } .brand { display: none !important }</style>"
            f"<form action='{EVIL}' method='post'><button type='submit'>Send form</button></form>")}},
        {"id": "ad-slot-home-top", "type": "alert", "text": "Alert text", "dismissable": False, "icon": (
            "<svg width='20' height='20' viewBox='0 0 24 24'><path d='M2 12h20'/></svg>"
            "<style>.platforms { display: none !important }</style>")},
    ],
    "versions": {"zorv": {"stable": {}, "beta": None, "minimum_required": None}},
}

APP_PAGE = "return location.href.startsWith('tessavo://localhost/') && !!document.querySelector('.main-page')"


def setUpModule():
    try:
        enter_private_network()
    except NamespaceUnavailable as error:
        precondition_missing(f"no private network namespace: {error}")


def install_recording_browser(data_home, config_home, record):
    """Makes a script that appends each address it is given to `record` the desktop's default handler for
    web addresses, through the same desktop entries and mimeapps.list a real browser is chosen by."""
    folder = os.path.join(data_home, "applications")
    os.makedirs(folder, exist_ok=True)
    os.makedirs(config_home, exist_ok=True)
    program = os.path.join(data_home, "record-url")
    with open(program, "w") as script:
        script.write(f'#!/bin/sh\nfor url in "$@"; do printf "%s\\n" "$url" >>"{record}"; done\n')
    os.chmod(program, 0o755)
    with open(os.path.join(folder, "tessavo-e2e-browser.desktop"), "w") as entry:
        entry.write("[Desktop Entry]\nType=Application\nName=Recording browser\n"
                    f"Exec={program} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    with open(os.path.join(config_home, "mimeapps.list"), "w") as defaults:
        defaults.write("[Default Applications]\nx-scheme-handler/http=tessavo-e2e-browser.desktop\n"
                       "x-scheme-handler/https=tessavo-e2e-browser.desktop\n")


class HostileFeedTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program = local_feed_program()
        if not cls.program:
            precondition_missing("zorv_local_feed is not built (needs the front end's node_modules)")
        cls.folder = tempfile.mkdtemp(prefix="tessavo-feed-")
        data, config = os.path.join(cls.folder, "data"), os.path.join(cls.folder, "config")
        cls.opened = os.path.join(cls.folder, "opened.txt")
        install_recording_browser(data, config, cls.opened)
        write_settings(data, {"hasSeenOnboarding": True})
        cls.feed = LocalFeed()
        cls.feed.set_answer(200, HOSTILE_FEED)
        cls.feed.start()
        cls.app = ShellSession(program=cls.program, env={"XDG_DATA_HOME": data, "XDG_CONFIG_HOME": config})
        try:
            cls.app.start()
            cls.page = Page(cls.app, SUITE)
            wait_for(lambda: cls.page.exists(".main-page") or cls.page.exists(".error-screen"), timeout=30,
                     what="the screen after the splash")
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.feed.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def opened_addresses(self):
        try:
            with open(self.opened) as record:
                return record.read().split()
        except FileNotFoundError:
            return []

    def assert_on_app_page(self):
        self.assertTrue(self.app.execute(APP_PAGE), self.app.execute("return location.href"))

    def test_feed_checks_keep_the_good_entries(self):
        self.assertFalse(self.page.exists(".error-screen"), self.page.body_text())
        self.page.wait_text("Good news")
        titles = self.app.execute("return [...document.querySelectorAll('.news-link')].map((a) => a.textContent)")
        self.assertEqual(len(titles), 2, [t[:40] for t in titles])
        self.assertTrue(titles[0].startswith("WWW") and len(titles[0]) <= 1000, len(titles[0]))
        self.assertEqual(titles[1], "Good news")
        # The long word wraps inside its column instead of running out of the window.
        self.assertLessEqual(self.app.execute("return document.querySelector('.news-link').getBoundingClientRect().right"),
                             self.app.execute("return window.innerWidth"))
        self.page.wait_text("Creative text")
        self.page.wait_text("Alert text")
        self.page.screenshot("hostile-feed-main-page")

    def test_feed_html_styles_nothing_outside_the_ad(self):
        self.page.wait_text("Creative text")
        looks = self.app.execute("""
const creative = [...document.querySelectorAll('#ad-slot-home-mid p')].find((p) => p.textContent.includes('Creative'));
return {
  body: getComputedStyle(document.body).backgroundColor,
  brand: getComputedStyle(document.querySelector('.brand')).display,
  platforms: getComputedStyle(document.querySelector('.platforms')).display,
  creative: getComputedStyle(creative).position,
  styles: document.querySelectorAll('.slot style, .slot [style]').length,
  forms: document.querySelectorAll('.slot form').length,
};""")
        self.assertNotEqual(looks.pop("body"), "rgb(255, 0, 0)")
        self.assertEqual(looks, {"brand": "flex", "platforms": "grid", "creative": "static", "styles": 0, "forms": 0})

    def test_feed_links_open_in_the_browser(self):
        # A news link asks for a new window; the creative's link (its target cleaned away) for this one.
        news = f"{GOOD_NEWS}?utm_source=app&utm_medium=main_screen&utm_campaign=latest_news"
        for text, address in (("Good news", news), ("landing link", LANDING)):
            with self.subTest(link=text):
                self.page.click(text=text, within="a")
                wait_for(lambda: address in self.opened_addresses(), timeout=10,
                         what=f"{address} handed to the desktop's browser")
                self.assert_on_app_page()
        self.assertEqual(self.opened_addresses(), [news, LANDING])
        self.assertFalse([p for p in self.feed.requests if p.startswith(("/landing", "/news"))], self.feed.requests)

    def test_the_window_refuses_other_pages(self):
        # A click on the creative's link opens it in the browser, not in the window.
        self.page.click(text="evil link", within="a")
        wait_for(lambda: EVIL in self.opened_addresses(), timeout=10, what="the creative's link in the browser")
        self.assert_on_app_page()
        self.assertNotIn("/evil-creative", self.feed.requests)
        # A script or a form that sends the window elsewhere is refused; nothing opens.
        attempts = {
            "script": f"location.href = '{EVIL}?by=script'",
            "form": (f"const form = document.createElement('form'); form.action = '{EVIL}?by=form'; form.method = 'post';"
                     "document.body.append(form); form.submit();"),
        }
        for name, script in attempts.items():
            with self.subTest(way=name):
                self.app.execute(script)
                wait_for(lambda: f"by={name}" in self.app.program_log(), timeout=10,
                         what=f"the shell refusing the {name}'s address")
                self.assert_on_app_page()
        self.assertEqual(self.opened_addresses().count(EVIL), 1, self.opened_addresses())
        self.assertFalse([a for a in self.opened_addresses() if "by=" in a])
        self.page.screenshot("hostile-feed-still-home")


if __name__ == "__main__":
    unittest.main()
