import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises, mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { createMemoryHistory, createRouter } from "vue-router";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
import { callsOf, fake, resetFake } from "@/test/fakeBridge.js";
import { useMainStore } from "@/app/stores/main.js";
import IosProxyPage from "./IosProxyPage.vue";
import ProxyFooter from "@/features/proxy/ProxyFooter.vue";

const Blank = { template: "<div />" };

function mountWith(component, interfaces = []) {
  const pinia = createPinia();
  setActivePinia(pinia);
  useMainStore().systemInfo.networkInterfaces = interfaces;
  const router = createRouter({ history: createMemoryHistory(), routes: ["/", "/main", "/report", "/ios"].map((path) => ({ path, component: Blank })) });
  return mount(component, { global: { plugins: [pinia, router], directives: { tooltip: {} } }, attachTo: document.body });
}

describe("iOS proxy page", () => {
  beforeEach(() => {
    resetFake();
    fake.commands.reload_proxy_config = null;
  });
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it("does not start a second proxy when one runs", async () => {
    fake.commands.get_proxy_status = { running: true, port: 7777 };
    const wrapper = mountWith(IosProxyPage, [{ ipv4: "192.0.2.4", ipv6: "", is_default: true }]);
    await flushPromises();
    expect(callsOf("start_proxy")).toHaveLength(0);
    expect(useMainStore().runtime.currentDebuggingMethod).toBe("proxy");
    expect(wrapper.find(".endpoint").text()).toBe("192.0.2.4:7777");
    expect(wrapper.text()).toContain("Stop Proxy");
    expect(wrapper.text()).toContain("Open the report");
  });

  it("starts the proxy when it does not run, showing an IPv6-only address in brackets", async () => {
    fake.commands.get_proxy_status = { running: false, port: null };
    fake.commands.start_proxy = 7781;
    const wrapper = mountWith(IosProxyPage, [{ ipv4: "", ipv6: "fe80::2", is_default: true }]);
    await flushPromises();
    expect(callsOf("start_proxy")).toHaveLength(1);
    expect(callsOf("start_proxy")[0].args.config).toMatchObject({ port: 0, host: "0.0.0.0" });
    expect(wrapper.find(".endpoint").text()).toBe("[fe80::2]:7781");
  });

  it("reads a stopped proxy and a missing address, and offers no endpoint to copy", async () => {
    fake.commands.get_proxy_status = { running: false };
    fake.commands.start_proxy = () => Promise.reject("port in use");
    vi.spyOn(console, "error").mockImplementation(() => {});
    const wrapper = mountWith(IosProxyPage, [{ ipv4: "192.0.2.9", is_default: false }]);
    await flushPromises();
    expect(wrapper.text()).toContain("No network address detected");
    expect(wrapper.find(".endpoint").exists()).toBe(false);
    const inspect = wrapper.findAll("button.wide").find((b) => b.text().includes("Inspect Events"));
    expect(inspect.attributes("disabled")).toBeDefined();
  });

  it("copies the address and a bare colon while the proxy is stopped", async () => {
    fake.commands.get_proxy_status = { running: false };
    fake.commands.start_proxy = () => Promise.reject("denied");
    vi.spyOn(console, "error").mockImplementation(() => {});
    const writeText = vi.fn(async () => {});
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    const wrapper = mountWith(IosProxyPage, [{ ipv4: "192.0.2.9", is_default: true }]);
    await flushPromises();
    expect(wrapper.find(".endpoint").text()).toBe("192.0.2.9:—");
    await wrapper.find(".endpoint").trigger("click");
    expect(writeText).toHaveBeenCalledWith("192.0.2.9:");
    vi.unstubAllGlobals();
  });
});

describe("proxy footer", () => {
  beforeEach(() => {
    resetFake();
    fake.commands.reload_proxy_config = null;
  });

  it("shows Starting… until the start answers, then the listening port", async () => {
    let answer;
    fake.commands.start_proxy = () => new Promise((resolve) => { answer = resolve; });
    const wrapper = mountWith(ProxyFooter);
    expect(wrapper.text()).toContain("Stopped");
    const started = useMainStore().startProxy();
    await flushPromises();
    expect(wrapper.text()).toContain("Starting…");
    answer(7777);
    await started;
    await flushPromises();
    expect(wrapper.text()).toContain("Listening :7777");
    wrapper.unmount();
  });
});
