import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { createMemoryHistory, createRouter } from "vue-router";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
import { fake, resetFake } from "@/test/fakeBridge.js";
import TitleBar from "./TitleBar.vue";
import { useMainStore } from "@/app/stores/main.js";

async function mountBar(state) {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: "/:any(.*)", component: { template: "<div />" } }] });
  await router.push("/");
  useMainStore().state = state;
  const wrapper = mount(TitleBar, { global: { plugins: [router] }, attachTo: document.body });
  return { wrapper, router };
}
const top = (wrapper, label) => wrapper.findAll("button.top").find((b) => b.text() === label);

describe("title bar", () => {
  beforeEach(() => {
    resetFake();
    setActivePinia(createPinia());
  });
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it("enables only Help on the error screen", async () => {
    const { wrapper } = await mountBar("error");
    expect(wrapper.findAll("button.top").map((b) => [b.text(), b.attributes("disabled") !== undefined])).toEqual([
      ["Home", true], ["Tools", true], ["Settings", true], ["Help", false],
    ]);
  });

  it("opens a dropdown, switches on hover and closes on a press outside", async () => {
    const { wrapper } = await mountBar("ready");
    await top(wrapper, "Help").trigger("click");
    expect(document.querySelector('[data-item="about"]')).not.toBeNull();
    await top(wrapper, "Tools").trigger("mouseenter");
    expect(document.querySelector('[data-item="chrome-inspector"]')).not.toBeNull();
    expect(document.querySelector('[data-item="about"]')).toBeNull();

    const outside = document.createElement("div");
    document.body.append(outside);
    const press = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    outside.dispatchEvent(press);
    await wrapper.vm.$nextTick();
    expect(press.defaultPrevented).toBe(true);
    expect(document.querySelector('[data-item="chrome-inspector"]')).toBeNull();
  });

  it("navigates home and drives the window buttons", async () => {
    const { wrapper, router } = await mountBar("ready");
    await top(wrapper, "Home").trigger("click");
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe("/main"));
    for (const label of ["Minimize", "Maximize", "Close"]) await wrapper.find(`[aria-label="${label}"]`).trigger("click");
    expect(fake.windows.get("main").actions).toEqual(["minimize", "toggleMaximize", "close"]);
  });
});
