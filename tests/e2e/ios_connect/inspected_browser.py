"""A headless Chromium on loopback showing one page: the web content a phone's app shows, for the fake
device's Web Inspector to carry (its `page_socket`).

No foreign origin is admitted: the fake's page client sends no Origin, and the DevTools front end
must come through the program's bridge, never straight here.
"""
from headless_chromium import HeadlessChromium, chromium_binary, html_page  # noqa: F401

PAGE_TITLE = "Duck Shop checkout"
PAGE_HEADING = "Quack"


class InspectedBrowser(HeadlessChromium):
    """Started on construction (the page listed within the start limit), ended by `stop`."""

    def __init__(self):
        super().__init__(html_page(PAGE_TITLE, f"<h1>{PAGE_HEADING}</h1>"), PAGE_TITLE)
        self.page_socket = self.page["webSocketDebuggerUrl"]
