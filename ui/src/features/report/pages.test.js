import { beforeEach, describe, expect, it } from "vitest";
import { createPinia, setActivePinia } from "pinia";
import { useReportStore, reportBus } from "./store.js";
import { addHit, ensureReportPage, newReportPage } from "./pages.js";
import { useSettingsStore } from "@/app/stores/settings.js";

describe("report pages", () => {
  beforeEach(() => {
    setActivePinia(createPinia());
  });

  it("creates one page from the settings' vendors and keeps returning it", () => {
    useSettingsStore().vendors = { firebase: { enabled: true, customRules: [{ id: "x" }], position: 0 } };
    const id = ensureReportPage();
    expect(ensureReportPage()).toBe(id);
    const [page] = useReportStore().pages;
    expect(page).toMatchObject({ id, tabId: 0, url: "", events: [], vendors: { firebase: { enabled: true, position: 0 } } });
    expect(page.vendors.firebase).not.toHaveProperty("customRules");
  });

  it("makes a fresh page after the report is cleared", () => {
    const first = ensureReportPage();
    reportBus("report:clear");
    const second = ensureReportPage();
    expect(second).not.toBe(first);
    expect(useReportStore().pages.map((p) => p.id)).toEqual([second]);
  });

  it("files hits under the vendor, adding the vendor as enabled when the page lacks it", () => {
    addHit("firebase", { n: 1 });
    addHit("firebase", { n: 2 });
    const [page] = useReportStore().pages;
    expect(page.vendors.firebase).toEqual({ enabled: true, data: { hits: [{ n: 1 }, { n: 2 }] } });
  });

  it("clears one vendor's hits but keeps its entry, and ignores a vendor without hits", () => {
    const id = newReportPage({ url: "com.example" });
    addHit("adobe", { n: 1 });
    reportBus("tool:clear", { pageId: id, tool: "adobe" });
    reportBus("tool:clear", { pageId: id, tool: "piano" });
    const [page] = useReportStore().pages;
    expect(page.url).toBe("com.example");
    expect(page.vendors).toEqual({ adobe: { enabled: true, data: { hits: [] } } });
  });
});
