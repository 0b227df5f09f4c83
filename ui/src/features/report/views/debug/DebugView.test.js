import { describe, expect, it, vi } from "vitest";
import { flushPromises, mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
import { reportBus, useReportStore } from "../../store.js";
import DebugView from "./DebugView.vue";

const hit = (url, status) => ({
  request: { method: "GET", url, headers: [], queryString: [] },
  response: { status, statusText: "", headers: [], content: { size: 0, mimeType: "" } },
  _detection: { vendor: "debug", hitType: "hit" },
});

describe("debug view", () => {
  it("lists hits newest first, opens details and closes them when cleared", async () => {
    setActivePinia(createPinia());
    reportBus("page:add", { id: "p", tabId: 0, url: "", startedAt: 0, events: [], vendors: {} });
    reportBus("hit:add", { pageId: "p", tool: "debug", hit: hit("https://a.example/one", 200) });
    reportBus("hit:add", { pageId: "p", tool: "debug", hit: hit("https://a.example/two", 404) });
    const wrapper = mount(DebugView, { props: { pageIndex: 0 } });
    expect(wrapper.find(".toolbar").text()).toContain("2 hits");
    const rows = wrapper.findAll(".hit-row");
    expect(rows.map((r) => r.find(".url").text())).toEqual(["https://a.example/two", "https://a.example/one"]);
    expect(rows[0].text()).toContain("debug.hit");
    await rows[1].trigger("click");
    expect(wrapper.find(".detail .head").text()).toContain("https://a.example/one");
    await wrapper.findAll("button").find((b) => b.text() === "Clear").trigger("click");
    await flushPromises();
    expect(useReportStore().pages[0].vendors.debug.data.hits).toEqual([]);
    expect(wrapper.find(".detail").exists()).toBe(false);
    expect(wrapper.text()).toContain("No hits captured yet");
  });
});
