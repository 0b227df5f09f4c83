import { describe, expect, it } from "vitest";
import { brokenStorage } from "@/test/brokenStorage.js";
import {
  BUNDLED_DEVTOOLS_FRONTEND,
  DEVTOOLS_FRONTEND_SETTING,
  devtoolsFrontendAddress,
  setDevtoolsFrontendAddress,
} from "./devtoolsFrontend.js";
import { BUNDLED_FRONTEND_ORIGIN, FRONTEND_SETTING_KEY, isAllowedFrontendAddress } from "../../../public/devtools-page.js";

function memoryStorage(initial = {}) {
  const items = new Map(Object.entries(initial));
  return {
    getItem: (key) => (items.has(key) ? items.get(key) : null),
    setItem: (key, value) => items.set(key, String(value)),
    removeItem: (key) => items.delete(key),
  };
}

describe("the DevTools front-end address", () => {
  it.each([
    ["no setting", undefined, BUNDLED_DEVTOOLS_FRONTEND],
    ["an https front end", "https://fe.example/inspector.html", "https://fe.example/inspector.html"],
    ["an http front end, trimmed", "  http://127.0.0.1:9222/devtools/inspector.html ", "http://127.0.0.1:9222/devtools/inspector.html"],
    ["a script address", "javascript:alert(1)", BUNDLED_DEVTOOLS_FRONTEND],
    ["another scheme", "ftp://fe.example/inspector.html", BUNDLED_DEVTOOLS_FRONTEND],
    ["not an address", "inspector.html", BUNDLED_DEVTOOLS_FRONTEND],
    ["empty", "", BUNDLED_DEVTOOLS_FRONTEND],
  ])("%s", (_name, stored, expected) => {
    const storage = memoryStorage(stored === undefined ? {} : { [DEVTOOLS_FRONTEND_SETTING]: stored });
    expect(devtoolsFrontendAddress(storage)).toBe(expected);
  });

  it("falls back to the bundled front end when storage is refused or missing", () => {
    expect(devtoolsFrontendAddress(brokenStorage)).toBe(BUNDLED_DEVTOOLS_FRONTEND);
    expect(devtoolsFrontendAddress(null)).toBe(BUNDLED_DEVTOOLS_FRONTEND);
  });

  it("stores another front end, refuses what is not http(s) and goes back to the bundled one", () => {
    const storage = memoryStorage();
    expect(setDevtoolsFrontendAddress("https://fe.example/inspector.html", storage)).toBe("https://fe.example/inspector.html");
    expect(() => setDevtoolsFrontendAddress("tessavo://localhost/inspector.html", storage)).toThrow(/not an http\(s\)/);
    expect(devtoolsFrontendAddress(storage)).toBe("https://fe.example/inspector.html");
    expect(setDevtoolsFrontendAddress(null, storage)).toBe(BUNDLED_DEVTOOLS_FRONTEND);
    expect(devtoolsFrontendAddress(storage)).toBe(BUNDLED_DEVTOOLS_FRONTEND);
  });

  // devtools.html cannot import this module: it keeps its own copy of the key and the origin.
  it("is an address that devtools.html loads, bundled or set", () => {
    expect(FRONTEND_SETTING_KEY).toBe(DEVTOOLS_FRONTEND_SETTING);
    expect(new URL(BUNDLED_DEVTOOLS_FRONTEND).host).toBe(new URL(BUNDLED_FRONTEND_ORIGIN).host);
    const ws = "?ws=localhost:9223/devtools/page/ABC";
    const storage = memoryStorage();
    expect(isAllowedFrontendAddress(devtoolsFrontendAddress(storage) + ws, storage.getItem(FRONTEND_SETTING_KEY))).toBe(true);
    setDevtoolsFrontendAddress("https://fe.example/front_end/inspector.html", storage);
    expect(isAllowedFrontendAddress(devtoolsFrontendAddress(storage) + ws, storage.getItem(FRONTEND_SETTING_KEY))).toBe(true);
  });
});
