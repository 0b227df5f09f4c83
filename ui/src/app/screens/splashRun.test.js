import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { runSplash } from "./splashRun.js";

describe("splash", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function track(init) {
    const seen = [];
    let answer;
    runSplash(init, (progress, caption) => seen.push([progress, caption])).then((a) => { answer = a; });
    return { seen, answered: () => answer };
  }

  it("answers 3.95 s after opening when start-up takes its 3.5 s floor", async () => {
    const { answered } = track(() => new Promise((resolve) => setTimeout(() => resolve(null), 3500)));
    await vi.advanceTimersByTimeAsync(3949);
    expect(answered()).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(answered()).toEqual({ success: true });
  });

  it("answers 450 ms after a slow start-up ends, with its error", async () => {
    const error = Object.assign(new Error("Failed"), { userMessage: "Failed to load settings.", traceId: "abc" });
    const { answered } = track(() => new Promise((resolve) => setTimeout(() => resolve(error), 6000)));
    await vi.advanceTimersByTimeAsync(6449);
    expect(answered()).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(answered()).toEqual({ success: false, error: "Failed", userMessage: "Failed to load settings.", traceId: "abc" });
  });

  it("finishes the animation after 2170 ms, changing captions at 16, 36, 56, 76 and 90", async () => {
    const { seen, answered } = track(async () => null);
    await vi.advanceTimersByTimeAsync(2169);
    expect(answered()).toBeUndefined();
    expect(seen.at(-1)[0]).toBe(100);
    const changes = seen.filter(([, c], i) => i > 0 && c !== seen[i - 1][1]).map(([p]) => p);
    expect(changes).toEqual([16, 36, 56, 76, 90]);
    await vi.advanceTimersByTimeAsync(1 + 450);
    expect(answered()).toEqual({ success: true });
  });
});
