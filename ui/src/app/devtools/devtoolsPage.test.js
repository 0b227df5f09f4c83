import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  NO_URL_TEXT,
  FRONTEND_SETTING_KEY,
  isAllowedFrontendAddress,
  isBlockedKey,
  readDevtoolsParams,
  startDevtoolsPage,
} from "../../../public/devtools-page.js";

const PAGE = "tessavo://localhost/devtools.html";
const FRONT = "tessavo://devtools/inspector.html?ws=localhost:9223/devtools/page/ABC";
const enc = encodeURIComponent;

describe("devtools.html address members", () => {
  it.each([
    ["url and title from the query", `${PAGE}?url=${enc(FRONT)}&title=My%20page`, { embedded: false, url: FRONT, title: "My page" }],
    ["the fragment wins over the query", `${PAGE}?url=${enc("tessavo://devtools/a.html")}#url=${enc(FRONT)}`, { embedded: false, url: FRONT, title: "DevTools" }],
    ["a fragment without url leaves the query's", `${PAGE}?embedded=1&url=${enc(FRONT)}#title=x`, { embedded: true, url: FRONT, title: "DevTools" }],
    ["neither", `${PAGE}?embedded=1`, { embedded: true, url: null, title: "DevTools" }],
    ["decoded once more after the query", `${PAGE}?url=${enc(enc(FRONT))}&title=${enc(enc("a&b"))}`, { embedded: false, url: FRONT, title: "a&b" }],
    ["a stray percent is kept", `${PAGE}?url=${enc("tessavo://devtools/x?ws=a%zz")}`, { embedded: false, url: "tessavo://devtools/x?ws=a%zz", title: "DevTools" }],
    ["an empty title falls back", `${PAGE}?url=${enc(FRONT)}&title=`, { embedded: false, url: FRONT, title: "DevTools" }],
  ])("%s", (_name, href, expected) => {
    expect(readDevtoolsParams(href)).toEqual(expected);
  });
});

describe("which front-end addresses devtools.html loads", () => {
  it.each([
    ["the bundled front end", FRONT, null, true],
    ["the bundled origin, other path", "tessavo://devtools/devtools_app.html", null, true],
    ["the app's own origin", "tessavo://localhost/index.html", null, false],
    ["a look-alike host", "tessavo://devtools.evil/inspector.html", null, false],
    ["user info before the host", "tessavo://devtools@evil.example/inspector.html", null, false],
    ["a web page", "https://evil.example/inspector.html", null, false],
    ["a script", "javascript:alert(1)", null, false],
    ["a relative address", "/inspector.html", null, false],
    ["the setting's origin", "https://fe.example/x/inspector.html?ws=h:1/p", "https://fe.example/x/inspector.html", true],
    ["the setting's host on another port", "https://fe.example:8443/inspector.html", "https://fe.example/inspector.html", false],
    ["the setting's host over http", "http://fe.example/inspector.html", "https://fe.example/inspector.html", false],
    ["a setting that is not http(s) adds nothing", "ftp://fe.example/inspector.html", "ftp://fe.example/", false],
    ["the bundled one with a setting", FRONT, "https://fe.example/inspector.html", true],
  ])("%s", (_name, address, setting, expected) => {
    expect(isAllowedFrontendAddress(address, setting)).toBe(expected);
  });
});

describe("keys blocked under the shell's scheme", () => {
  it.each([
    [{ key: "F5" }, true],
    [{ key: "F12" }, true],
    [{ key: "f" }, false],
    [{ key: "I", ctrlKey: true, shiftKey: true }, true],
    [{ key: "j", metaKey: true, altKey: true }, true],
    [{ key: "c", ctrlKey: true, shiftKey: true }, true],
    [{ key: "c", ctrlKey: true }, false],
    [{ key: "i", altKey: true, shiftKey: true }, false],
    [{ key: "u", ctrlKey: true }, true],
    [{ key: "u", metaKey: true }, true],
    [{ key: "u" }, false],
    [{ key: "Escape" }, false],
  ])("%o -> %s", (event, blocked) => {
    expect(isBlockedKey(event)).toBe(blocked);
  });
});

const HTML = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../../../public/devtools.html"), "utf8");

function pageRoot(href, { userAgent = "Mozilla/5.0 (X11; Linux x86_64)", setting = null, ipc } = {}) {
  const doc = new DOMParser().parseFromString(HTML, "text/html");
  const fetch = vi.fn(() => Promise.resolve({ status: 200 }));
  return {
    document: doc,
    location: new URL(href),
    navigator: { userAgent },
    localStorage: { getItem: (key) => (key === FRONTEND_SETTING_KEY ? setting : null) },
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    fetch,
    __TESSAVO_IPC__: ipc,
  };
}

const byId = (root, id) => root.document.getElementById(id);

describe("devtools.html", () => {
  afterEach(() => vi.useRealTimers());

  it("loads an address of the front end's origin in the frame, allowing the clipboard", () => {
    const root = pageRoot(`${PAGE}?url=${enc(FRONT)}&title=Shop`);
    startDevtoolsPage(root);
    const frame = byId(root, "devtools-frame");
    expect(frame.getAttribute("src")).toBe(FRONT);
    expect(frame.hidden).toBe(false);
    expect(frame.getAttribute("allow")).toBe("clipboard-read; clipboard-write");
    expect(byId(root, "message").hidden).toBe(true);
    expect(root.document.title).toBe("DevTools - Shop");
    expect(byId(root, "title").textContent).toBe("Shop");
    expect(byId(root, "title-bar").hidden).toBe(false);
  });

  it.each([
    ["no address", `${PAGE}?embedded=1`],
    ["a foreign origin", `${PAGE}?embedded=1&url=${enc("https://evil.example/inspector.html?ws=x")}`],
  ])("shows the error for %s and loads nothing", (_name, href) => {
    const root = pageRoot(href);
    startDevtoolsPage(root);
    expect(byId(root, "message").textContent).toBe(NO_URL_TEXT);
    expect(byId(root, "message").hidden).toBe(false);
    expect(byId(root, "devtools-frame").hasAttribute("src")).toBe(false);
    expect(byId(root, "title-bar").hidden).toBe(true);
    expect(root.document.title).toBe("DevTools - DevTools");
  });

  it("loads another front end named by the setting", () => {
    const address = "https://fe.example/inspector.html?ws=localhost:9223/devtools/page/1";
    const root = pageRoot(`${PAGE}#url=${enc(address)}`, { setting: "https://fe.example/inspector.html" });
    startDevtoolsPage(root);
    expect(byId(root, "devtools-frame").getAttribute("src")).toBe(address);
  });

  it.each([
    ["Windows-style buttons at the right", "Mozilla/5.0 (Windows NT 10.0; Win64; x64)", false],
    ["round buttons at the left on a Mac", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5)", true],
  ])("%s", (_name, userAgent, mac) => {
    const root = pageRoot(`${PAGE}?url=${enc(FRONT)}`, { userAgent });
    startDevtoolsPage(root);
    expect(byId(root, "mac-buttons").hidden).toBe(!mac);
    expect(byId(root, "window-buttons").hidden).toBe(mac);
  });

  it.each([
    ["the shell's scheme", PAGE, true],
    ["a development server", "http://localhost:5173/devtools.html", false],
  ])("blocks keys and the context menu under %s: %s", (_name, base, blocked) => {
    const root = pageRoot(`${base}?embedded=1&url=${enc(FRONT)}`);
    startDevtoolsPage(root);
    const doc = root.document;
    const key = new KeyboardEvent("keydown", { key: "F12", cancelable: true, bubbles: true });
    const plain = new KeyboardEvent("keydown", { key: "a", cancelable: true, bubbles: true });
    const menu = new MouseEvent("contextmenu", { cancelable: true, bubbles: true });
    doc.body.dispatchEvent(key);
    doc.body.dispatchEvent(plain);
    doc.body.dispatchEvent(menu);
    expect(key.defaultPrevented).toBe(blocked);
    expect(menu.defaultPrevented).toBe(blocked);
    expect(plain.defaultPrevented).toBe(false);
  });

  it("wires the window buttons once the shell's window interface is there", async () => {
    vi.useFakeTimers();
    const root = pageRoot(`${PAGE}?url=${enc(FRONT)}`);
    startDevtoolsPage(root);
    vi.advanceTimersByTime(50 + 100 * 3);
    root.__TESSAVO_IPC__ = { windowLabel: "webview-debugger" };
    vi.advanceTimersByTime(100);
    const windowsButton = (label) => root.document.querySelector(`#window-buttons [aria-label='${label}']`);
    windowsButton("Minimize").click();
    windowsButton("Maximize").click();
    windowsButton("Close").click();
    byId(root, "title").dispatchEvent(new MouseEvent("mousedown", { button: 0, bubbles: true }));
    windowsButton("Close").dispatchEvent(new MouseEvent("mousedown", { button: 0, bubbles: true }));
    const calls = root.fetch.mock.calls.map(([url, init]) => [decodeURIComponent(url), JSON.parse(init.body)]);
    expect(calls).toEqual([
      ["ipc://localhost/plugin:window|minimize", { label: "webview-debugger" }],
      ["ipc://localhost/plugin:window|toggle_maximize", { label: "webview-debugger" }],
      ["ipc://localhost/plugin:window|close", { label: "webview-debugger" }],
      ["ipc://localhost/plugin:window|start_dragging", { label: "webview-debugger" }],
    ]);
  });

  it("stops looking for the window interface after 50 attempts", () => {
    vi.useFakeTimers();
    const root = pageRoot(`${PAGE}?url=${enc(FRONT)}`);
    startDevtoolsPage(root);
    vi.advanceTimersByTime(50 + 100 * 49);
    expect(vi.getTimerCount()).toBe(0);
    root.__TESSAVO_IPC__ = { windowLabel: "main" };
    vi.advanceTimersByTime(1000);
    root.document.querySelector("#window-buttons [aria-label='Close']").click();
    expect(root.fetch).not.toHaveBeenCalled();
  });
});
