import { beforeEach, describe, expect, it, vi } from "vitest";
import { createPinia, setActivePinia } from "pinia";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
import { deliver, fake, resetFake } from "@/test/fakeBridge.js";
import { flushProxyEntries, listenProxyRequests } from "./proxyListener.js";
import { useReportStore } from "@/features/report/store.js";
import { useSettingsStore } from "@/app/stores/settings.js";

const hitsOf = (key) => useReportStore().pages.at(-1)?.vendors[key]?.data?.hits ?? [];
const entry = (vendor, extra = {}) => ({ request: { method: "POST", url: "https://x.example/a" }, _detection: vendor === undefined ? {} : { vendor }, ...extra });

describe("capture listener", () => {
  beforeEach(async () => {
    resetFake();
    setActivePinia(createPinia());
    await listenProxyRequests();
  });

  it.each([
    ["the key", "firebase", "firebase"],
    ["the display name", "Firebase", "firebase"],
    ["another name", "Adobe Analytics", "adobe"],
  ])("files an entry named by %s", (_how, vendor, key) => {
    const captured = entry(vendor);
    deliver("proxy-request", captured);
    flushProxyEntries();
    expect(hitsOf(key)).toEqual([captured]);
  });

  it.each([
    ["without a detection", { request: {} }],
    ["with an empty vendor", entry("")],
    ["with a vendor in other letter case", entry("FIREBASE")],
    ["with an unknown vendor", entry("Mixpanel")],
  ])("drops an entry %s", (_how, captured) => {
    deliver("proxy-request", captured);
    flushProxyEntries();
    expect(useReportStore().pages).toEqual([]);
  });

  it("logs entries only in debug mode", () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    deliver("proxy-request", entry("Mixpanel"));
    flushProxyEntries();
    expect(log).not.toHaveBeenCalled();
    useSettingsStore().debugMode = true;
    const captured = entry(undefined);
    deliver("proxy-request", captured);
    flushProxyEntries();
    expect(log).toHaveBeenCalledWith("[proxy hit]", "—", "POST", "https://x.example/a", "(not decoded)", captured);
  });

  it("files entries that arrive back to back together, in order, on the next turn", async () => {
    vi.useFakeTimers();
    const first = entry("firebase");
    const second = entry("firebase");
    deliver("proxy-request", first);
    deliver("proxy-request", second);
    expect(hitsOf("firebase")).toEqual([]);
    await vi.runOnlyPendingTimersAsync();
    expect(hitsOf("firebase")).toEqual([first, second]);
    vi.useRealTimers();
  });

  it("replaces the subscription when installed again", async () => {
    await listenProxyRequests();
    expect(fake.listeners.get("proxy-request").size).toBe(1);
    deliver("proxy-request", entry("piano"));
    flushProxyEntries();
    expect(hitsOf("piano")).toHaveLength(1);
  });
});
