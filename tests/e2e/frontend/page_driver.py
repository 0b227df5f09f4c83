"""Finding, reading and clicking things in the real window through WebDriver, and screenshots.

Built on the shell suite's harness (tests/e2e/shell/webdriver_harness.py). Every wait is bounded.
"""
import base64
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "shell"))

from webdriver_harness import ROOT, ShellSession, WebDriverError, wait_for  # noqa: E402

ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"


def artifacts_dir(suite):
    """Where screenshots go: $TESSAVO_E2E_ARTIFACTS/<suite>, else build/e2e-artifacts/<suite>."""
    base = os.environ.get("TESSAVO_E2E_ARTIFACTS") or os.path.join(ROOT, "build", "e2e-artifacts")
    path = os.path.join(base, suite)
    os.makedirs(path, exist_ok=True)
    return path


def xpath_text(text):
    """An XPath string literal for any text."""
    if "'" not in text:
        return f"'{text}'"
    return "concat(" + ", \"'\", ".join(f"'{part}'" for part in text.split("'")) + ")"


class Page:
    """The page of one session: elements by CSS selector or by visible text."""

    def __init__(self, app: ShellSession, suite):
        self.app = app
        self.folder = artifacts_dir(suite)

    # -- finding ---------------------------------------------------------------------------
    def _find_all(self, using, value):
        found = self.app.command("POST", "/elements", {"using": using, "value": value})
        return [item[ELEMENT_KEY] for item in found]

    def _displayed(self, element):
        try:
            return self.app.command("GET", f"/element/{element}/displayed") is True
        except WebDriverError:
            return False  # gone while we looked

    def find(self, css=None, text=None, within="*", xpath=None, timeout=10):
        """The first displayed element matching a CSS selector or an XPath, or the innermost `within`
        element whose visible text contains `text`."""
        if css is not None:
            using, value, what = "css selector", css, css
        elif xpath is not None:
            using, value, what = "xpath", xpath, xpath
        else:
            using = "xpath"
            value = f"//{within}[contains(normalize-space(.), {xpath_text(text)})][not(.//{within}[contains(normalize-space(.), {xpath_text(text)})])]"
            what = f"{within} with text {text!r}"

        def shown():
            for element in self._find_all(using, value):
                if self._displayed(element):
                    return element
            return None

        return wait_for(shown, timeout=timeout, interval=0.1, what=what)

    def exists(self, css):
        return bool(self._find_all("css selector", css))

    def click(self, css=None, text=None, within="*", xpath=None, timeout=10):
        element = self.find(css=css, text=text, within=within, xpath=xpath, timeout=timeout)
        self._click_element(element, timeout)
        return element

    def _click_element(self, element, timeout):
        # A click can be refused while an element moves in (transitions); try again for a while.
        def clicked():
            try:
                self.app.command("POST", f"/element/{element}/click", {})
                return True
            except WebDriverError as error:
                if error.status == 404 and "stale" in json.dumps(error.payload):
                    raise
                return False

        wait_for(clicked, timeout=timeout, interval=0.2, what="a click to land")

    def text_of(self, element):
        return self.app.command("GET", f"/element/{element}/text")

    def body_text(self):
        return self.app.execute("return document.body.innerText")

    def wait_text(self, text, timeout=10):
        """Waits until the page shows the text; answers the page's whole text."""
        return wait_for(lambda: (lambda t: t if text in t else None)(self.body_text()), timeout=timeout,
                        what=f"the text {text!r}")

    def send_keys(self, element, keys):
        self.app.command("POST", f"/element/{element}/value", {"text": keys})

    def press_escape(self):
        self.app.command("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": "\ue00c"}, {"type": "keyUp", "value": "\ue00c"}]}]})
        self.app.command("DELETE", "/actions")

    # -- artefacts -------------------------------------------------------------------------
    def settle(self, timeout=3):
        """Waits until no finite animation or transition runs (endless ones, like a pulse, stay)."""
        script = ("return document.getAnimations().filter((a) => a.playState === 'running' && "
                  "a.effect && a.effect.getComputedTiming().endTime !== Infinity).length === 0")
        try:
            wait_for(lambda: self.app.execute(script), timeout=timeout, interval=0.05, what="animations to end")
        except TimeoutError:
            pass  # a screenshot mid-animation still shows the screen
        # The snapshot is of the last painted frame: let two frames paint what the DOM holds now.
        self.app.execute_async("const done = arguments[0]; const timer = setTimeout(done, 1000);"
                               "requestAnimationFrame(() => requestAnimationFrame(() => { clearTimeout(timer); done(); }));",
                               timeout=3)

    def screenshot(self, name, attempts=3):
        # WebKit's snapshot now and then answers a bare "unknown error" with nothing wrong on the page
        # (seen once in CI, right after onboarding handed over to the main page): a screenshot is
        # tried again after another settled frame, a bounded number of times, before it fails.
        for attempt in range(attempts):
            self.settle()
            try:
                png = base64.b64decode(self.app.command("GET", "/screenshot"))
                break
            except WebDriverError as error:
                if error.status != 500 or attempt + 1 == attempts:
                    raise
        path = os.path.join(self.folder, f"{name}.png")
        with open(path, "wb") as out:
            out.write(png)
        return path
