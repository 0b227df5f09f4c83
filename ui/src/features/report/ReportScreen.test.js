import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises, mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { createMemoryHistory, createRouter } from "vue-router";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
import { resetFake } from "@/test/fakeBridge.js";
import { useSettingsStore } from "@/app/stores/settings.js";
import { useMainStore } from "@/app/stores/main.js";
import { useReportStore } from "./store.js";
import { addHit } from "./pages.js";
import ReportScreen from "./ReportScreen.vue";

const Blank = { template: "<div />" };

function mountScreen(vendors, method = "proxy") {
  const pinia = createPinia();
  setActivePinia(pinia);
  useSettingsStore().vendors = vendors;
  useMainStore().runtime.currentDebuggingMethod = method;
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: "/", component: Blank }, { path: "/ios", component: Blank }] });
  const wrapper = mount(ReportScreen, { global: { plugins: [pinia, router], directives: { tooltip: {} } }, attachTo: document.body });
  return { wrapper, router };
}

const waitText = (wrapper, text) => vi.waitFor(() => expect(wrapper.text()).toContain(text), { timeout: 5000, interval: 10 });
const entry = (url, body, extra = {}) => ({
  startedDateTime: "2024-05-01T10:00:00.000Z",
  request: { method: "POST", url, headers: [], queryString: [], postData: { mimeType: "", text: body } },
  response: { status: 200, statusText: "OK", headers: [], content: { size: 0, mimeType: "" } },
  _detection: { vendor: "x" },
  ...extra,
});

describe("report screen", { timeout: 20000 }, () => {
  beforeEach(() => {
    resetFake();
  });
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it("creates a page on opening and shows each enabled vendor's tab with its empty state", async () => {
    const { wrapper } = mountScreen({ adobe: { enabled: true, position: 2 }, firebase: { enabled: true, position: 0 }, piano: { enabled: false } });
    await flushPromises();
    expect(useReportStore().pages).toHaveLength(1);
    const tabs = wrapper.findAll('[role="tab"]').map((t) => t.text());
    expect(tabs).toEqual(["FIREBASE", "ADOBE"]);
    await waitText(wrapper, "Waiting for Firebase…");
    expect(wrapper.find(".slot#ad-slot-firebase").exists()).toBe(true);
    expect(wrapper.text()).toContain("PROXY");
  });

  it("shows captured values as text, never as markup, and clearing keeps the tab", async () => {
    const { wrapper } = mountScreen({ branch: { enabled: true, position: 4 } });
    await flushPromises();
    addHit("branch", entry("https://api2.branch.io/v2/event/standard", JSON.stringify({ name: '<img src=x onerror="alert(1)">' })));
    await waitText(wrapper, '<img src=x onerror="alert(1)">');
    expect(wrapper.find("img").exists()).toBe(false);
    await wrapper.find('[title="Clear captured data for this vendor"]').trigger("click");
    await flushPromises();
    expect(useReportStore().pages[0].vendors.branch.data.hits).toEqual([]);
    expect(wrapper.findAll('[role="tab"]').map((t) => t.text())).toEqual(["BRANCH"]);
    await waitText(wrapper, "Waiting for Branch…");
  });

  it("tells that a vendor is not available on the report's platform", async () => {
    const { wrapper } = mountScreen({ adobe: { enabled: true, position: 2 } }, "adb");
    await flushPromises();
    await waitText(wrapper, "Adobe Analytics isn't available on Android.");
  });

  it("opens each vendor's own view with its hits", async () => {
    const { wrapper } = mountScreen({ firebase: { enabled: true, position: 0 }, adobe: { enabled: true, position: 2 } });
    await flushPromises();
    const bundle = { app_id: "com.shop", events: [{ name: "_vs", parameters: [{ name: "_sc", string_value: "MainActivity" }] }] };
    addHit("firebase", entry("https://app-measurement.com/a", JSON.stringify({ bundles: [bundle] })));
    addHit("adobe", { ...entry("https://x.sc.omtrdc.net/b/ss/suite1/1/JAVA/s1?pe=lnk_o&pev2=Buy", ""), request: { method: "GET", url: "https://x.sc.omtrdc.net/b/ss/suite1/1/JAVA/s1?pe=lnk_o&pev2=Buy", queryString: [{ name: "pe", value: "lnk_o" }, { name: "pev2", value: "Buy" }], headers: [] } });
    await waitText(wrapper, "screen_view");
    expect(wrapper.text()).toContain("→ MainActivity");
    await wrapper.findAll('[role="tab"]')[1].trigger("click");
    await waitText(wrapper, "Custom Link — Buy");
    expect(wrapper.text()).toContain("suite1");
  });

  it("gives a page made before the settings' vendors were known those vendors", async () => {
    const pinia = createPinia();
    setActivePinia(pinia);
    addHit("firebase", entry("https://app-measurement.com/a", "{}"));
    useReportStore().pages[0].vendors = {};
    useSettingsStore().vendors = { piano: { enabled: true, position: 3, customRules: [] } };
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: "/", component: Blank }] });
    const wrapper = mount(ReportScreen, { global: { plugins: [pinia, router], directives: { tooltip: {} } } });
    await flushPromises();
    expect(useReportStore().pages[0].vendors).toEqual({ piano: { enabled: true, position: 3 } });
    expect(wrapper.findAll('[role="tab"]').map((t) => t.text())).toEqual(["PIANO"]);
  });

  it("shows a waiting loader while the store has no page", async () => {
    const { wrapper } = mountScreen({ firebase: { enabled: true } });
    await flushPromises();
    useReportStore().clearReport();
    await waitText(wrapper, "Waiting for data ...");
  });
});
