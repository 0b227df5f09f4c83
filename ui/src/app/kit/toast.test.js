import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { closeToast, pauseToast, resumeToast, showToast, toastPromise, useToast } from "./toast.js";

const { toasts } = useToast();
const messages = () => toasts.map((t) => [t.message, t.accent, t.loading]);

describe("toasts", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    for (const t of [...toasts]) closeToast(t.id);
    vi.useRealTimers();
  });

  it("stacks two toasts with consecutive ids, each closing 3 s after it was shown", () => {
    const a = showToast("one");
    vi.advanceTimersByTime(1000);
    const b = showToast("two");
    expect(b).toBe(a + 1);
    expect(messages()).toEqual([["one", "neutral", false], ["two", "neutral", false]]);
    vi.advanceTimersByTime(2000);
    expect(messages()).toEqual([["two", "neutral", false]]);
    vi.advanceTimersByTime(1000);
    expect(toasts).toHaveLength(0);
  });

  it("keeps a loading toast until it is updated, then times the update", () => {
    const onClose = vi.fn();
    const id = showToast("working", { loading: true, onClose });
    vi.advanceTimersByTime(60000);
    expect(messages()).toEqual([["working", "neutral", true]]);
    expect(showToast("done", { id, accent: "success" })).toBe(id);
    vi.advanceTimersByTime(2999);
    expect(messages()).toEqual([["done", "success", false]]);
    vi.advanceTimersByTime(1);
    expect(toasts).toHaveLength(0);
    expect(onClose).toHaveBeenCalledWith(id);
  });

  it("ignores an id that is gone and makes a new toast", () => {
    const id = showToast("a");
    closeToast(id);
    closeToast(id);
    expect(showToast("b", { id })).not.toBe(id);
  });

  it("pauses while hovered and closes with the time that was left", () => {
    const id = showToast("hover me");
    vi.advanceTimersByTime(1000);
    pauseToast(id);
    vi.advanceTimersByTime(10000);
    expect(toasts).toHaveLength(1);
    resumeToast(id);
    vi.advanceTimersByTime(1999);
    expect(toasts).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(toasts).toHaveLength(0);
  });

  it("keeps the loading toast for the minimum duration", async () => {
    const settle = new Promise((resolve) => setTimeout(() => resolve(42), 100));
    const result = toastPromise(settle, { loading: "Restarting…", success: (n) => `got ${n}`, minDuration: 600 });
    await vi.advanceTimersByTimeAsync(599);
    expect(messages()).toEqual([["Restarting…", "neutral", true]]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await result).toBe(42);
    expect(messages()).toEqual([["got 42", "success", false]]);
  });

  it("turns a rejected promise into a danger toast and rethrows", async () => {
    const failure = new Error("nope");
    const result = toastPromise(Promise.reject(failure), { loading: "…" });
    await expect(result).rejects.toBe(failure);
    expect(messages()).toEqual([["Something went wrong", "danger", false]]);
  });
});
