import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises, mount } from "@vue/test-utils";
import { createPinia } from "pinia";
import { RouterView } from "vue-router";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
import { callsOf, fake, resetFake } from "@/test/fakeBridge.js";
import { createAppRouter } from "@/app/router/index.js";

describe("way from the iOS page to the device tools", () => {
  beforeEach(() => {
    resetFake();
    fake.commands.reload_proxy_config = null;
    fake.commands.get_proxy_status = { running: true, port: 7777 };
    fake.commands.ios_status = { usbmuxd_ready: true, remedy: null, installable: false };
    fake.commands.ios_list_devices = [];
  });
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it("opens the device tools screen from the iOS page", async () => {
    const router = createAppRouter();
    await router.push("/ios");
    const wrapper = mount(RouterView, { global: { plugins: [createPinia(), router], directives: { tooltip: {} } }, attachTo: document.body });
    await flushPromises();

    const button = wrapper.find('[data-testid="ios-device-tools"]');
    expect(button.text()).toBe("Device tools");
    const navigated = new Promise((resolve) => router.afterEach(resolve));
    await button.trigger("click");
    await navigated;
    await flushPromises();
    expect(wrapper.text()).toContain("Next-Gen iOS Debugging");
    expect(router.currentRoute.value.path).toBe("/ios-connect");
    expect(callsOf("ios_list_devices")).toHaveLength(1);
  });
});
