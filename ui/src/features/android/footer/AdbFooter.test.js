import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises, mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { createMemoryHistory, createRouter } from "vue-router";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
vi.mock("@/app/kit/modal.js", () => import("@/test/fakeModals.js"));
import { fake, resetFake } from "@/test/fakeBridge.js";
import { modals, resetModals } from "@/test/fakeModals.js";
import { useMainStore } from "@/app/stores/main.js";
import AdbFooter from "./AdbFooter.vue";
import ReportScreen from "@/features/report/ReportScreen.vue";

const PIXEL = { serial: "emulator-5554", state: "device", model: "Pixel_7", transportId: "3", androidVersion: "14", sdkVersion: "34" };

function mountFooter({ device = PIXEL, transportId = "3", packageName = "com.shop", packages = [{ name: "com.shop", versionCode: "120" }] } = {}) {
  const pinia = createPinia();
  setActivePinia(pinia);
  const adb = useMainStore().runtime.adb;
  Object.assign(adb, { devices: device ? [device] : [], activeTransportId: transportId, activePackageName: packageName });
  if (transportId) adb.packagesByDevice[transportId] = { packages, lastUpdated: 1 };
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: "/:any(.*)", component: { template: "<div />" } }] });
  const wrapper = mount(AdbFooter, { global: { plugins: [pinia, router] }, attachTo: document.body });
  return { wrapper, router };
}
const popup = (wrapper) => wrapper.find('[data-testid="adb-footer-popup"]');
const popups = (wrapper) => wrapper.findAll('[data-testid="adb-footer-popup"]');
const item = (wrapper, id) => wrapper.find(`[data-testid="adb-footer-${id}"]`);

describe("adb footer", () => {
  beforeEach(() => {
    resetFake();
    resetModals();
  });
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it("opens one popup at a time and closes it on a click outside", async () => {
    const { wrapper } = mountFooter();
    await item(wrapper, "android").trigger("click");
    expect(popup(wrapper).text()).toBe("Debug ModeADB connected");
    await item(wrapper, "package").trigger("click");
    expect(popups(wrapper)).toHaveLength(1);
    expect(popup(wrapper).text()).toContain("Active Package");
    await item(wrapper, "package").trigger("click");
    expect(popups(wrapper)).toHaveLength(0);
    await item(wrapper, "device").trigger("click");
    document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    await flushPromises();
    expect(popups(wrapper)).toHaveLength(0);
  });

  it("shows the package with its version, and its buttons launch or switch the app", async () => {
    const { wrapper, router } = mountFooter();
    expect(item(wrapper, "package").text()).toBe("com.shop");
    await item(wrapper, "package").trigger("click");
    expect(popup(wrapper).text()).toContain("v120");
    fake.sidecarResults = [{ code: 0, stdout: "com.shop/.Main\n" }, { code: 0, stdout: "Starting\n" }];
    await item(wrapper, "launch").trigger("click");
    expect(popups(wrapper)).toHaveLength(0);
    await flushPromises();
    expect(fake.sidecarRuns.map((r) => r.args.slice(3))).toEqual([
      ["'cmd'", "'package'", "'resolve-activity'", "'--brief'", "'com.shop'"],
      ["'am'", "'start'", "'-n'", "'com.shop/.Main'"],
    ]);
    await item(wrapper, "package").trigger("click");
    await item(wrapper, "switch-app").trigger("click");
    await flushPromises();
    expect(router.currentRoute.value.path).toBe("/android/packages");
  });

  it("shows the device and its tools", async () => {
    const { wrapper, router } = mountFooter();
    expect(item(wrapper, "device").text()).toBe("Pixel_7");
    expect(item(wrapper, "device").find(".dot.lit").exists()).toBe(true);
    await item(wrapper, "device").trigger("click");
    expect(popup(wrapper).findAll("p").map((p) => p.text())).toEqual(["Pixel_7", "emulator-5554", "Android 14", "API 34"]);
    await item(wrapper, "screen-timeout").trigger("click");
    await flushPromises();
    expect(fake.sidecarRuns.map((r) => r.args)).toEqual([["-t", "3", "shell", "'settings'", "'put'", "'system'", "'screen_off_timeout'", "'300000'"]]);
    await item(wrapper, "device").trigger("click");
    await item(wrapper, "screenshot").trigger("click");
    await flushPromises();
    expect(modals.opened).toEqual([{ name: "ScreenshotModal", props: {} }]);
    await item(wrapper, "device").trigger("click");
    await item(wrapper, "switch-device").trigger("click");
    await flushPromises();
    expect(router.currentRoute.value.path).toBe("/android");
  });

  it.each([
    ["no device selected", { transportId: null, packageName: null, device: null }, "No Device", false, "Current DeviceNo device selected"],
    ["a selected id without its record", { device: null }, "No Device", true, "Current DeviceUnknown"],
  ])("with %s", async (_case, options, label, lit, text) => {
    const { wrapper } = mountFooter(options);
    expect(item(wrapper, "device").text()).toBe(label);
    expect(item(wrapper, "device").find(".dot.lit").exists()).toBe(lit);
    await item(wrapper, "device").trigger("click");
    expect(popup(wrapper).text()).toContain(text);
    expect(item(wrapper, "switch-device").exists()).toBe(false);
    expect(item(wrapper, "package").exists()).toBe(options.packageName !== null);
    await item(wrapper, "android").trigger("click");
    expect(popup(wrapper).text()).toContain(lit ? "ADB connected" : "ADB disconnected");
  });
});

describe("report screen footer", () => {
  it.each([
    ["adb", true, false],
    ["proxy", false, true],
    [null, false, false],
  ])("for the debugging method %s", (method, adb, proxy) => {
    const pinia = createPinia();
    setActivePinia(pinia);
    useMainStore().runtime.currentDebuggingMethod = method;
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: "/:any(.*)", component: { template: "<div />" } }] });
    const wrapper = mount(ReportScreen, { global: { plugins: [pinia, router], stubs: { ReportView: true } } });
    expect([wrapper.find(".adb-footer").exists(), wrapper.find(".proxy-footer").exists()]).toEqual([adb, proxy]);
  });
});
