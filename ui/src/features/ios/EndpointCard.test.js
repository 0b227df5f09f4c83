import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises, mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
import { callsOf, fake, resetFake } from "@/test/fakeBridge.js";
import { useToast } from "@/app/kit/toast.js";
import { useMainStore } from "@/app/stores/main.js";
import { useSettingsStore } from "@/app/stores/settings.js";
import EndpointCard from "./EndpointCard.vue";

const before = [{ ipv4: "192.0.2.1", ipv6: "", is_default: true }];

function mountCard() {
  const pinia = createPinia();
  setActivePinia(pinia);
  const main = useMainStore();
  main.systemInfo.networkInterfaces = before;
  main.runtime.proxy.port = 7777;
  useSettingsStore().bypass = true;
  return mount(EndpointCard, { global: { plugins: [pinia], directives: { tooltip: {} } } });
}
const messages = () => useToast().toasts.map((t) => t.message);

describe("endpoint card refresh", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    resetFake();
    for (const t of [...useToast().toasts]) useToast().closeToast(t.id);
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each([
    ["success", () => [{ ipv4: "192.0.2.2", ipv6: "", is_default: true }], "Network interfaces refreshed", "192.0.2.2:7777"],
    ["failure keeps the addresses", () => Promise.reject("no access"), "Couldn't refresh network interfaces", "192.0.2.1:7777"],
  ])("%s", async (_, answer, finalText, endpoint) => {
    fake.commands.get_network_interfaces = answer;
    const wrapper = mountCard();
    expect(wrapper.text()).toContain("Bypass on");
    const button = wrapper.find('[aria-label="Refresh network interfaces"]');
    await button.trigger("click");
    await button.trigger("click");
    expect(messages()).toEqual(["Refreshing network interfaces…"]);
    expect(button.attributes("disabled")).toBeDefined();
    expect(wrapper.find(".endpoint").classes()).toContain("blurred");
    await vi.advanceTimersByTimeAsync(699);
    expect(messages()).toEqual(["Refreshing network interfaces…"]);
    await vi.advanceTimersByTimeAsync(1);
    await flushPromises();
    expect(messages()).toEqual([finalText]);
    expect(callsOf("get_network_interfaces")).toHaveLength(1);
    expect(wrapper.find(".endpoint").text()).toBe(endpoint);
    expect(button.attributes("disabled")).toBeUndefined();
  });
});
