"""The bundled DevTools front end in the real window, against a real headless Chromium on loopback:
devtools.html shows it in its inner frame, the console evaluates in the inspected page, a foreign
address is refused, and the front end's own origin gets no application commands.
"""
import json
import os
import sys
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "frontend"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "support"))

from precondition import precondition_missing  # noqa: E402
from private_net import NamespaceUnavailable, enter_private_network  # noqa: E402
from page_driver import ELEMENT_KEY, Page  # noqa: E402
from webdriver_harness import CALL_SCRIPT, ShellSession, WebDriverError, wait_for  # noqa: E402
from headless_chromium import HeadlessChromium, chromium_binary, html_page  # noqa: E402

SUITE = "devtools_bundle"
FRONTEND_ORIGIN = "tessavo://devtools"
DEVTOOLS_LOAD_SECONDS = 60  # the front end's ~800 modules, parsed by WebKit under Xvfb

# Elements anywhere in the frame's document, inside open shadow roots too (the front end is made of them).
DEEP_QUERY = """
function deepAll(root, selector, out) {
  root.querySelectorAll(selector).forEach((e) => out.push(e));
  root.querySelectorAll('*').forEach((e) => { if (e.shadowRoot) deepAll(e.shadowRoot, selector, out); });
  return out;
}
"""
# The first shown element matching arguments[0], inside the first element matching arguments[1] if given.
FIND_DEEP = DEEP_QUERY + """
const scope = arguments[1] ? deepAll(document, arguments[1], [])[0] : document;
if (!scope) return null;
const found = deepAll(scope, arguments[0], []);
if (scope.shadowRoot) deepAll(scope.shadowRoot, arguments[0], found);
const shown = found.filter((e) => e.getClientRects().length > 0);
return shown.length ? shown[0] : null;
"""
TEXTS_DEEP = DEEP_QUERY + "return deepAll(document, arguments[0], []).map((e) => e.textContent.trim());"


class InspectedPage(HeadlessChromium):
    """One page, holding a known global; the bundled front end's origin may connect."""

    def __init__(self):
        super().__init__(html_page("inspected", "<script>var marker = 'inspected-page';</script>"), "inspected",
                         allow_origin=FRONTEND_ORIGIN)


def devtools_page(front_end_address, embedded=True):
    query = ("embedded=1&" if embedded else "") + "url=" + urllib.parse.quote(front_end_address, safe="")
    return f"tessavo://localhost/devtools.html?{query}"


def setUpModule():
    try:
        enter_private_network()
    except NamespaceUnavailable as error:
        precondition_missing(f"no private network namespace: {error}")
    if not chromium_binary():
        precondition_missing("chromium is not installed")


class DevtoolsBundleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.chromium = InspectedPage()
        # The C locale is the one WebKit reports as the language "C", which Intl refuses.
        cls.app = ShellSession(env={"LANG": "C.UTF-8", "LC_ALL": "", "LC_MESSAGES": ""})
        try:
            cls.page_id = cls.chromium.page["id"]
            cls.app.start()
        except BaseException:
            cls.app.stop()
            cls.chromium.stop()
            raise
        cls.page = Page(cls.app, SUITE)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()
        cls.chromium.stop()

    def setUp(self):
        self.app.command("POST", "/frame", {"id": None})  # back to the top document

    def navigate(self, url):
        self.app.command("POST", "/url", {"url": url})

    def find_deep(self, selector, timeout, what, within=None):
        return wait_for(lambda: self.app.execute(FIND_DEEP, selector, within), timeout=timeout, interval=0.5,
                        what=what)

    def alert_text(self):
        try:
            return self.app.command("GET", "/alert/text")
        except WebDriverError as error:
            if error.status == 404:
                return None
            raise

    def type_keys(self, text):
        strokes = []
        for key in text:
            strokes += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        self.app.command("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": strokes}]})
        self.app.command("DELETE", "/actions")

    def test_console_evaluates_in_the_inspected_page(self):
        # The address names "localhost", as the program's own pages do for the relay's port.
        # "panel" is the front end's own parameter for the panel it opens on: beside the page's screencast
        # the panel tabs fold into an overflow menu.
        address = (f"{FRONTEND_ORIGIN}/inspector.html?ws=localhost:{self.chromium.port}/devtools/page/{self.page_id}"
                   "&panel=console")
        self.navigate(devtools_page(address))
        frame = self.page.find(css="#devtools-frame", timeout=15)
        self.assertEqual(self.app.execute("return document.getElementById('title-bar').hidden"), True)
        self.assertEqual(self.app.execute("return document.title"), "DevTools - DevTools")
        self.assertFalse(self.page.exists("#message:not([hidden])"))
        # The compatibility script is for the front end's origin only, not the app's pages.
        self.assertEqual(self.app.execute("return typeof ShadowRoot.prototype.getSelection"), "undefined")
        self.app.command("POST", "/frame", {"id": {ELEMENT_KEY: frame}})

        prompt = self.find_deep(".cm-content", DEVTOOLS_LOAD_SECONDS, "the console prompt (the front end did not load)",
                                within="#console-prompt")
        self.page.screenshot("console-ready")
        # What the shell adds for the front end, in its frame only.
        self.assertEqual(self.app.execute("""
const sheet = new CSSStyleSheet();
sheet.insertRule(':host-context(.dark) .gutter { color: red }', 0);
sheet.insertRule('.gutter { color: blue }', 1);
return [typeof requestIdleCallback, typeof ShadowRoot.prototype.getSelection,
        navigator.language, new Intl.Locale(navigator.language).baseName,
        sheet.cssRules.length, sheet.cssRules[1].selectorText];
"""), ["function", "function", "en-US", "en-US", 2, ".gutter"])
        # The front end's refusal of browsers other than Chrome is dismissed; other alerts are not.
        self.app.execute("setTimeout(() => alert('DevTools is only supported in Chrome, Edge and others.'), 0)")
        self.app.execute("return 1")
        self.app.execute("setTimeout(() => alert('a page alert'), 0)")
        self.assertEqual(wait_for(lambda: self.alert_text(), timeout=5, what="the page's alert"), "a page alert")
        self.app.command("POST", "/alert/dismiss", {})

        # The editor lives in a shadow root, where WebKit's driver cannot send keys to an element:
        # click it, then type on the keyboard.
        self.app.command("POST", f"/element/{prompt[ELEMENT_KEY]}/click", {})
        self.type_keys("6*7 + marker.length\ue007")

        results = wait_for(lambda: (lambda texts: texts if any(t == "56" for t in texts) else None)(
            self.app.execute(TEXTS_DEEP, ".console-user-command-result .console-message-text")),
            timeout=20, interval=0.5, what="the evaluated result in the console")
        self.assertIn("56", results)  # 42 + len("inspected-page"): computed in Chromium's page
        self.page.screenshot("console-result")

    def test_an_address_of_another_origin_is_not_loaded(self):
        for address in ("https://evil.example/inspector.html?ws=127.0.0.1:1/devtools/page/x",
                        "tessavo://localhost/index.html"):
            with self.subTest(address=address):
                self.navigate(devtools_page(address, embedded=False))
                self.page.wait_text("No DevTools URL found")
                self.assertFalse(self.app.execute("return document.getElementById('devtools-frame').hasAttribute('src')"))
                self.assertFalse(self.app.execute("return document.getElementById('title-bar').hidden"))
                # The page's own style element passes the app's policy (its nonce placeholder is filled).
                self.assertEqual(self.app.execute(
                    "return getComputedStyle(document.getElementById('title-bar')).height"), "32px")
        self.page.screenshot("refused-address")

    def test_the_front_ends_origin_serves_modules_and_calls_no_commands(self):
        # The main window shows only the app's pages; the front end's origin lives in its inner frame.
        self.navigate(devtools_page(f"{FRONTEND_ORIGIN}/LICENSE"))
        frame = self.page.find(css="#devtools-frame", timeout=15)
        self.app.command("POST", "/frame", {"id": {ELEMENT_KEY: frame}})
        wait_for(lambda: self.app.execute("return location.href === arguments[0] && document.readyState === 'complete'",
                                          f"{FRONTEND_ORIGIN}/LICENSE"), timeout=10, what="the licence page")
        self.assertIn("Redistribution and use", self.app.execute("return document.body.innerText"))
        heads = self.app.execute_async("""
const done = arguments[0];
Promise.all(['/inspector.html', '/entrypoints/inspector/inspector.js', '/no-such-file.js'].map((path) =>
  fetch(path).then((r) => ({path, status: r.status, type: r.headers.get('content-type'),
                            policy: r.headers.get('content-security-policy')}))))
  .then(done, (e) => done(String(e)));
""")
        self.assertEqual(heads, [
            {"path": "/inspector.html", "status": 200, "type": "text/html; charset=utf-8", "policy": None},
            {"path": "/entrypoints/inspector/inspector.js", "status": 200, "type": "text/javascript; charset=utf-8",
             "policy": None},
            {"path": "/no-such-file.js", "status": 404, "type": "text/plain; charset=utf-8", "policy": None},
        ])
        # No bridge is injected here, and a command call made by hand is refused: the ipc scheme admits
        # only the app's origin (WebKit stops the call at its preflight, or the shell answers 403).
        self.assertIsNone(self.app.execute("return window.__TESSAVO_IPC__ ?? null"))
        answer = self.app.execute_async(CALL_SCRIPT, "get_debug_mode", {})
        self.assertIn(answer["status"], (0, 403), answer)
        if answer["status"] == 403:
            self.assertIn("tessavo://devtools", json.dumps(answer["body"]))


if __name__ == "__main__":
    unittest.main()
