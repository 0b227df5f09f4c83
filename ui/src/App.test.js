import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
vi.mock("canvas-confetti", () => ({ default: vi.fn() }));
import { fake, resetFake } from "@/test/fakeBridge.js";
import App from "./App.vue";
import { createAppRouter } from "@/app/router/index.js";
import { installModalRegistry } from "@/app/kit/modal.js";
import { replaceSettingsStorage } from "@/app/stores/settings.js";
import { createSettingsStorage } from "@/app/stores/settingsStorage.js";
import { useMainStore } from "@/app/stores/main.js";
import { useSettingsStore } from "@/app/stores/settings.js";
import { nextTick } from "vue";

const FILE = "/home/user/.local/share/TessavoForApps/settings.json";

async function startApp({ pressEscapeDuringSplash = false } = {}) {
  const pinia = createPinia();
  setActivePinia(pinia);
  const router = createAppRouter();
  installModalRegistry(import.meta.glob("./components/modals/*.vue"));
  const wrapper = mount(App, { global: { plugins: [pinia, router] }, attachTo: document.body });
  await router.isReady();
  if (pressEscapeDuringSplash) {
    await vi.waitFor(() => expect(document.querySelector(".splash")).not.toBeNull(), { timeout: 20000, interval: 20 });
    document.dispatchEvent(new KeyboardEvent("keyup", { key: "Escape" }));
    document.querySelector(".modal-container").dispatchEvent(new Event("pointerdown", { bubbles: true }));
    await vi.advanceTimersByTimeAsync(100);
    expect(document.querySelector(".splash")).not.toBeNull();
  }
  await vi.advanceTimersByTimeAsync(4500);
  await vi.waitFor(() => expect(router.currentRoute.value.path).not.toBe("/"), { timeout: 20000, interval: 20 });
  return { wrapper, router };
}

// Compiling the lazily loaded screens takes a while on a busy machine; do it once, up front.
const SLOW_FIRST_LOAD_MS = 30000;

describe("the whole front end at start", { timeout: SLOW_FIRST_LOAD_MS }, () => {
  beforeAll(async () => {
    const screens = import.meta.glob(["./app/screens/*.vue", "./components/modals/*.vue"]);
    await Promise.all(Object.values(screens).map((load) => load()));
  }, SLOW_FIRST_LOAD_MS);

  beforeEach(() => {
    vi.useFakeTimers();
    resetFake();
    localStorage.clear();
    replaceSettingsStorage(createSettingsStorage());
    fake.commands = {
      get_machine_id: "m-1",
      get_app_start_time: 1,
      get_network_interfaces: [],
      "plugin:event|listen": null,
    };
    vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify({ news: [{ title: "Hello", link: "https://n.example/" }] }))));
  });
  afterEach(() => {
    document.body.innerHTML = "";
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it("goes from the splash to onboarding on a first start, then to the main page", async () => {
    const { wrapper, router } = await startApp({ pressEscapeDuringSplash: true });
    expect(router.currentRoute.value.path).toBe("/onboarding");
    expect(fake.files.get(FILE)).toMatchObject({ hasSeenOnboarding: false });
    expect(document.querySelector(".splash")).toBeNull();

    for (let i = 0; i < 5; i++) {
      await wrapper.find(".continue").trigger("click");
      await vi.advanceTimersByTimeAsync(400);
    }
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe("/main"), { timeout: 20000, interval: 20 });
    expect(useMainStore().state).toBe("ready");
    await vi.advanceTimersByTimeAsync(250);
    expect(fake.files.get(FILE)).toMatchObject({ hasSeenOnboarding: true, vendors: { firebase: { position: 0 } } });
    expect(wrapper.text()).toContain("Hello");
    wrapper.unmount();
  });

  it("still starts when the capture listener cannot subscribe", async () => {
    const bridge = await import("@/test/fakeBridge.js");
    vi.spyOn(bridge, "listen").mockRejectedValue("not allowed");
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { wrapper, router } = await startApp();
    expect(router.currentRoute.value.path).toBe("/onboarding");
    expect(error).toHaveBeenCalledWith("[proxy] listen_failed", "not allowed");
    wrapper.unmount();
  });

  it("zooms the page area only", async () => {
    const { wrapper } = await startApp();
    useSettingsStore().save("ui", { ...useSettingsStore().ui, zoom: 75 });
    await nextTick();
    expect(wrapper.find(".page-area").attributes("style")).toContain("zoom: 0.75");
    expect(wrapper.find(".title-bar").attributes("style") ?? "").not.toContain("zoom");
    wrapper.unmount();
  });

  it("goes to the error screen with the feed's text when the feed fails", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => new Response("{}", { status: 500 })));
    const { wrapper, router } = await startApp();
    expect(router.currentRoute.value.path).toBe("/error");
    await vi.waitFor(() => expect(wrapper.text()).toContain("Try again"), { timeout: 20000, interval: 20 });
    expect(wrapper.text()).toContain("Unable to reach our servers. Please try again later.");
    expect(wrapper.text()).toContain("Try again");
    wrapper.unmount();
  });
});
