import { describe, expect, it, vi } from "vitest";
import { flushPromises, mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
import { reportBus } from "../../store.js";
import FirebaseView from "./FirebaseView.vue";

const str = (name, value) => ({ name, string_value: value });
const batch = (bundles) => ({
  request: { method: "POST", url: "https://app-measurement.com/a", headers: [], queryString: [], postData: { text: JSON.stringify({ bundles }) } },
  response: { status: 204, statusText: "", headers: [], content: { size: 0, mimeType: "" } },
  _detection: { vendor: "firebase", serverSide: true },
});

function mountView() {
  setActivePinia(createPinia());
  reportBus("page:add", { id: "p", tabId: 0, url: "", startedAt: 0, events: [], vendors: {} });
  reportBus("hit:add", { pageId: "p", tool: "firebase", hit: batch([{ app_id: "com.shop", events: [{ name: "_vs", parameters: [str("_sc", "Main")] }, { name: "purchase", parameters: [] }] }]) });
  reportBus("hit:add", { pageId: "p", tool: "firebase", hit: batch([{ app_id: "com.other", events: [{ name: "(odd)", parameters: [] }] }, { app_id: "com.other", events: [{ name: "_sys", parameters: [] }] }]) });
  return mount(FirebaseView, { props: { pageIndex: 0 }, global: { directives: { tooltip: {} } } });
}
const rowNames = (wrapper) => wrapper.findAll(".hit-row .event-label").map((n) => n.text());
const mode = (wrapper, label) => wrapper.findAll(".modes button").find((b) => b.text() === label).trigger("click");

describe("firebase view", () => {
  it("lists events newest first and selects the last bundle's first event", async () => {
    const wrapper = mountView();
    await flushPromises();
    expect(rowNames(wrapper)).toEqual(["_sys", "(odd)", "purchase", "screen_view"]);
    expect(wrapper.find(".hit-row.selected .event-label").text()).toBe("_sys");
    expect(wrapper.find(".detail .head h3").text()).toBe("_sys");
    // The row tips are plain titles: the whole app id, and where a server-side hit went.
    const firstRow = wrapper.find(".hit-row");
    expect(firstRow.findAll("[title]").map((n) => n.attributes("title"))).toEqual(["Server-side: app-measurement.com", "com.other"]);
  });

  it("filters with an invalid expression as a substring and clears back", async () => {
    const wrapper = mountView();
    await wrapper.find(".filter input").setValue("event:(");
    expect(rowNames(wrapper)).toEqual(["(odd)"]);
    await wrapper.find(".filter input").setValue("app:shop event:^purchase$");
    expect(rowNames(wrapper)).toEqual(["purchase"]);
    expect(wrapper.find(".detail .head h3").text()).toBe("purchase");
    await wrapper.find('.filter button[title="Clear"]').trigger("click");
    expect(rowNames(wrapper)).toHaveLength(4);
    // The selection is kept by its indexes, which now point at the first event of the first bundle.
    expect(wrapper.find(".detail .head h3").text()).toBe("screen_view");
  });

  it("groups by request and by screen class", async () => {
    const wrapper = mountView();
    await mode(wrapper, "Batch");
    expect(wrapper.findAll(".group .head").map((h) => h.text().replace(/\s+/g, ""))).toEqual(["2events·2bundles⛁com.other", "2events⛁com.shop"]);
    await mode(wrapper, "Screen");
    expect(wrapper.findAll(".group .screen").map((h) => h.text())).toEqual(["No Screen Class", "Main", "No Screen Class"]);
  });

  it("shows the empty state when no hit holds bundles", async () => {
    setActivePinia(createPinia());
    reportBus("page:add", { id: "p", tabId: 0, url: "", startedAt: 0, events: [], vendors: {} });
    reportBus("hit:add", { pageId: "p", tool: "firebase", hit: { request: { postData: { text: "not json" } } } });
    const wrapper = mount(FirebaseView, { props: { pageIndex: 0 } });
    expect(wrapper.text()).toContain("Waiting for Firebase…");
  });
});
