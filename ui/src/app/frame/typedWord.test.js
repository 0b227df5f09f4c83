import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { typedWordTrigger } from "./typedWord.js";

function type(keys, target = window) {
  for (const key of keys) {
    const event = new KeyboardEvent("keydown", { key, bubbles: true });
    if (target === window) window.dispatchEvent(event);
    else target.dispatchEvent(event);
    vi.advanceTimersByTime(300);
  }
}

describe("typed word trigger", () => {
  let callback;
  let stop;
  beforeEach(() => {
    vi.useFakeTimers();
    callback = vi.fn();
    stop = typedWordTrigger("support", callback);
  });
  afterEach(() => {
    stop();
    document.body.innerHTML = "";
    vi.useRealTimers();
  });

  it("fires when the word is typed with short pauses", () => {
    type([..."xsupport"]);
    expect(callback).toHaveBeenCalledTimes(1);
  });

  it("fires when Shift is held for the first letter", () => {
    type(["Shift", "S", ..."upport"]);
    expect(callback).toHaveBeenCalledTimes(1);
  });

  it("does not fire after a pause of two seconds in the middle", () => {
    type([..."sup"]);
    vi.advanceTimersByTime(1700);
    type([..."port"]);
    expect(callback).not.toHaveBeenCalled();
  });

  it("does not fire for typing into a text field", () => {
    const input = document.createElement("input");
    const area = document.createElement("textarea");
    document.body.append(input, area);
    type([..."support"], input);
    type([..."support"], area);
    expect(callback).not.toHaveBeenCalled();
  });

  it("still fires when the focus is on a switch-like input", () => {
    const box = document.createElement("input");
    box.type = "checkbox";
    document.body.append(box);
    type([..."support"], box);
    expect(callback).toHaveBeenCalledTimes(1);
  });

  it("stops watching when told to", () => {
    stop();
    type([..."support"]);
    expect(callback).not.toHaveBeenCalled();
  });
});
