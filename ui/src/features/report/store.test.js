import { beforeEach, describe, expect, it } from "vitest";
import { createPinia, setActivePinia } from "pinia";
import { reportBus, useReportStore } from "./store.js";

const page = (id) => ({ id, tabId: 0, url: "", startedAt: 1, events: [], vendors: { firebase: { enabled: true, position: 0 } } });

describe("report bus", () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    reportBus("page:add", page("p1"));
  });

  it("patches and records state on the named page only", () => {
    reportBus("page:update", { pageId: "p1", patch: { url: "com.app", statusCode: 200 } });
    reportBus("page:update", { pageId: "nope", patch: { url: "x" } });
    reportBus("page:state", { pageId: "p1", state: "loaded", at: 5 });
    reportBus("page:state", { pageId: "nope", state: "lost" });
    const [stored] = useReportStore().pages;
    expect(stored).toMatchObject({ url: "com.app", statusCode: 200, events: [{ state: "loaded", at: 5 }] });
    expect(useReportStore().pages).toHaveLength(1);
  });

  it("appends hits in order, creating the vendor's data, and ignores unknown pages", () => {
    reportBus("hit:add", { pageId: "p1", tool: "firebase", hit: { n: 1 } });
    reportBus("hit:add", { pageId: "p1", tool: "firebase", hit: { n: 2 } });
    reportBus("hit:add", { pageId: "gone", tool: "firebase", hit: { n: 3 } });
    expect(useReportStore().pages[0].vendors.firebase).toEqual({ enabled: true, position: 0, data: { hits: [{ n: 1 }, { n: 2 }] } });
  });

  it("clears one vendor's hits and then the whole report", () => {
    reportBus("hit:add", { pageId: "p1", tool: "branch", hit: { n: 1 } });
    reportBus("tool:clear", { pageId: "p1", tool: "branch" });
    expect(useReportStore().pages[0].vendors.branch).toEqual({ enabled: true, data: { hits: [] } });
    reportBus("report:clear");
    expect(useReportStore().pages).toEqual([]);
  });

  it("refuses an unknown message", () => {
    expect(() => reportBus("page:remove", {})).toThrow(/unknown report message/);
  });
});
