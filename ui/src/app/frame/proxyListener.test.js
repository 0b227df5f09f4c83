import { beforeEach, describe, expect, it, vi } from "vitest";
import { createPinia, setActivePinia } from "pinia";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
import { deliver, fake, resetFake } from "@/test/fakeBridge.js";
import { listenProxyRequests } from "./proxyListener.js";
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
    expect(hitsOf(key)).toEqual([captured]);
  });

  it.each([
    ["without a detection", { request: {} }],
    ["with an empty vendor", entry("")],
    ["with a vendor in other letter case", entry("FIREBASE")],
    ["with an unknown vendor", entry("Mixpanel")],
  ])("drops an entry %s", (_how, captured) => {
    deliver("proxy-request", captured);
    expect(useReportStore().pages).toEqual([]);
  });

  it("logs entries only in debug mode", () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    deliver("proxy-request", entry("Mixpanel"));
    expect(log).not.toHaveBeenCalled();
    useSettingsStore().debugMode = true;
    const captured = entry(undefined);
    deliver("proxy-request", captured);
    expect(log).toHaveBeenCalledWith("[proxy hit]", "—", "POST", "https://x.example/a", "(not decoded)", captured);
  });

  it("replaces the subscription when installed again", async () => {
    await listenProxyRequests();
    expect(fake.listeners.get("proxy-request").size).toBe(1);
    deliver("proxy-request", entry("piano"));
    expect(hitsOf("piano")).toHaveLength(1);
  });
});
