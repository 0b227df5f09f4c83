import { describe, expect, it, vi } from "vitest";
import { capturedDataText, createViewLookup, needsVendors, pageTabs, pageVendors, reportConfig, unavailableText } from "./reportModel.js";
import { vendorRegistry } from "@/features/vendors/registry.js";

const byKey = (key) => vendorRegistry.find((v) => v.key === key);

describe("report screen", () => {
  it.each([
    [{ uiLayout: "rounded", debuggingMethod: "adb" }, { rounded: true, platform: "android" }],
    [{ uiLayout: "flat", debuggingMethod: "proxy" }, { rounded: false, platform: "ios" }],
    [{ debuggingMethod: null }, { rounded: false, platform: "ios" }],
  ])("configures %j", (input, expected) => {
    expect(reportConfig(input)).toEqual({ layout: "single", vendors: {}, ...expected });
  });

  it("gives a page the settings' vendors reduced to switch and position", () => {
    expect(pageVendors({ firebase: { enabled: true, position: 0, customRules: [{}] } })).toEqual({ firebase: { enabled: true, position: 0 } });
    expect(needsVendors({ vendors: {} })).toBe(true);
    expect(needsVendors({})).toBe(true);
    expect(needsVendors({ vendors: { a: {} } })).toBe(false);
  });

  it("orders the enabled vendors' tabs by registry position, unknown keys last", () => {
    const page = { vendors: { branch: { enabled: true }, mystery: { enabled: true }, firebase: { enabled: true }, adobe: { enabled: false } } };
    expect(pageTabs(page).map((t) => t.value)).toEqual(["firebase", "branch", "mystery"]);
    expect(pageTabs(page)[0]).toMatchObject({ label: "firebase", icon: byKey("firebase").icon });
    expect(pageTabs({ vendors: {} })).toEqual([]);
  });

  it.each([
    ["adobe", "android", "Adobe Analytics isn't available on Android."],
    ["branch", "android", "Branch isn't available on Android."],
    ["firebase", "android", ""],
    ["adobe", "ios", ""],
    ["adobe", undefined, ""],
  ])("%s on %s: %j", (key, platform, expected) => {
    expect(unavailableText(byKey(key), platform)).toBe(expected);
  });

  it("copies a vendor's data as indented JSON, or an empty object", () => {
    expect(capturedDataText({ data: { hits: [1] } })).toBe('{\n  "hits": [\n    1\n  ]\n}');
    expect(capturedDataText(undefined)).toBe("{}");
  });

  it("loads each vendor view once and remembers keys without one", async () => {
    const loader = vi.fn(async () => ({ default: "FirebaseView" }));
    const lookup = createViewLookup({ firebase: loader });
    expect(await lookup("firebase")).toBe("FirebaseView");
    expect(await lookup("firebase")).toBe("FirebaseView");
    expect(loader).toHaveBeenCalledTimes(1);
    expect(await lookup("branch")).toBeNull();
    expect(await lookup("toString")).toBeNull();
  });
});
