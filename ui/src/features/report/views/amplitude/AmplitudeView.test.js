import { beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises, mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
import { fake, resetFake } from "@/test/fakeBridge.js";
import { reportBus } from "../../store.js";
import AmplitudeView from "./AmplitudeView.vue";

const upload = (apiKey, events) => ({
  request: { method: "POST", url: "https://api2.amplitude.com/2/httpapi", headers: [], queryString: [], postData: { text: JSON.stringify({ api_key: apiKey, events }) } },
  response: { status: 200, statusText: "OK", headers: [], content: { size: 0, mimeType: "" } },
});

function mountView() {
  setActivePinia(createPinia());
  reportBus("page:add", { id: "p", tabId: 0, url: "", startedAt: 0, events: [], vendors: {} });
  reportBus("hit:add", { pageId: "p", tool: "amplitude", hit: upload("key-a", [{ event_type: "open" }, {}]) });
  reportBus("hit:add", { pageId: "p", tool: "amplitude", hit: upload("key-b", [{ event_type: "Buy Now", event_id: 9 }]) });
  return mount(AmplitudeView, { props: { pageIndex: 0 }, global: { directives: { tooltip: {} } }, attachTo: document.body });
}
const types = (wrapper) => wrapper.findAll(".hit-row .type").map((n) => n.text());

describe("amplitude view", () => {
  beforeEach(() => {
    resetFake();
    document.body.innerHTML = "";
  });

  it("selects the newest hit's first event and lists events without a type", async () => {
    const wrapper = mountView();
    await flushPromises();
    expect(types(wrapper)).toEqual(["Buy Now", "(no event_type)", "open"]);
    expect(wrapper.find(".detail .head h3").text()).toBe("Buy Now");
    await wrapper.findAll(".hit-row")[2].trigger("click");
    expect(wrapper.find(".detail .head h3").text()).toBe("open");
  });

  it("opens the chart page on Ctrl + click without selecting, and filters by project", async () => {
    const wrapper = mountView();
    await flushPromises();
    await wrapper.findAll(".hit-row")[0].trigger("click", { ctrlKey: true });
    await flushPromises();
    expect(fake.opened).toEqual([expect.stringContaining("Buy%20Now")]);
    await wrapper.findAll(".hit-row")[1].trigger("contextmenu");
    expect(fake.opened).toHaveLength(1);
    await wrapper.find(".project").trigger("click");
    await flushPromises();
    [...document.querySelectorAll(".keys button")].find((b) => b.textContent === "key-a").click();
    await flushPromises();
    expect(wrapper.find(".project").text()).toBe("Project ID: key-a");
    expect(types(wrapper)).toEqual(["(no event_type)", "open"]);
    wrapper.unmount();
  });
});
