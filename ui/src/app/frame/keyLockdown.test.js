import { describe, expect, it } from "vitest";
import { installKeyLockdown, isLockedKey } from "./keyLockdown.js";

describe("key lockdown", () => {
  it.each([
    [{ key: "F12" }, true],
    [{ key: "I", ctrlKey: true, shiftKey: true }, true],
    [{ key: "u", ctrlKey: true }, true],
    [{ key: "r", ctrlKey: true }, true],
    [{ key: "F5" }, true],
    [{ key: "c", ctrlKey: true }, false],
    [{ key: "s" }, false],
  ])("%j locked: %s", (init, locked) => {
    expect(isLockedKey(init)).toBe(locked);
  });

  it("cancels locked keys and the context menu", () => {
    const stop = installKeyLockdown();
    const key = new KeyboardEvent("keydown", { key: "F12", cancelable: true });
    const menu = new MouseEvent("contextmenu", { cancelable: true });
    window.dispatchEvent(key);
    window.dispatchEvent(menu);
    stop();
    expect(key.defaultPrevented).toBe(true);
    expect(menu.defaultPrevented).toBe(true);
  });
});
