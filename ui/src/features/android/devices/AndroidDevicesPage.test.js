import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { createMemoryHistory, createRouter } from "vue-router";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
vi.mock("@/app/kit/modal.js", () => import("@/test/fakeModals.js"));
import { fake, resetFake } from "@/test/fakeBridge.js";
import { modals, resetModals } from "@/test/fakeModals.js";
import { useMainStore } from "@/app/stores/main.js";
import { useToast } from "@/app/kit/toast.js";
import AndroidDevicesPage from "./AndroidDevicesPage.vue";

const out = (stdout, code = 0) => ({ code, signal: null, stdout, stderr: "" });
const LISTING = [
  "List of devices attached",
  "R58M123ABC  unauthorized usb:1-1 transport_id:4",
  "emulator-5554  device product:sdk model:Pixel_7 device:emu transport_id:3",
  "192.168.1.20:5555  device product:p model:Tab device:d transport_id:5",
].join("\n");
// The listing, then three detail answers for each of the two ready devices.
const listingRuns = () => [out(LISTING), out("14"), out("34"), out("MemTotal: 7900000 kB"), out("13"), out("33"), out("")];

async function mountPage() {
  const pinia = createPinia();
  setActivePinia(pinia);
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: "/:any(.*)", component: { template: "<div />" } }] });
  await router.push("/android");
  const wrapper = mount(AndroidDevicesPage, { global: { plugins: [pinia, router], directives: { tooltip: {} } }, attachTo: document.body });
  return { wrapper, router, main: useMainStore() };
}
const settle = () => vi.advanceTimersByTimeAsync(600);
const cards = (wrapper) => wrapper.findAll('[data-testid="android-device"]');
const card = (wrapper, serial) => wrapper.find(`[data-testid="android-device"][data-serial="${serial}"]`);

describe("device selection page", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    resetFake();
    resetModals();
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = "";
  });

  it("lists devices on entry, placeholders first, in adb mode", async () => {
    fake.sidecarResults = listingRuns();
    const { wrapper, main } = await mountPage();
    expect(main.runtime.currentDebuggingMethod).toBe("adb");
    await vi.advanceTimersByTimeAsync(0);
    expect(wrapper.findAll('[data-testid="android-device-placeholder"]')).toHaveLength(2);
    await settle();
    expect(cards(wrapper).map((c) => [c.attributes("data-serial"), c.attributes("data-state")])).toEqual([
      ["R58M123ABC", "unauthorized"], ["emulator-5554", "device"], ["192.168.1.20:5555", "device"],
    ]);
    expect(card(wrapper, "emulator-5554").text()).toContain("Pixel_7");
    expect(card(wrapper, "emulator-5554").findAll(".chip").map((c) => c.text())).toEqual(["Pixel_7", "Android 14", "API 34", "8 GB"]);
    expect(wrapper.text()).toContain("Select your device");
    expect(wrapper.text()).toContain("Connect your Android device via USB or wirelessly to start capturing and inspecting analytics events.");
  });

  it("says when adb lists no device", async () => {
    fake.sidecarResults = [out("List of devices attached\n")];
    const { wrapper } = await mountPage();
    await settle();
    expect(wrapper.text()).toContain("No devices found");
    expect(wrapper.text()).toContain("Connect via USB or link a new device");
  });

  it("shows the cached list without running adb", async () => {
    const pinia = createPinia();
    setActivePinia(pinia);
    useMainStore().runtime.adb.devices = [{ serial: "S1", state: "device", transportId: "1", model: null }];
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: "/:any(.*)", component: { template: "<div />" } }] });
    const wrapper = mount(AndroidDevicesPage, { global: { plugins: [pinia, router], directives: { tooltip: {} } } });
    await settle();
    expect(fake.sidecarRuns).toEqual([]);
    expect(cards(wrapper).map((c) => c.attributes("data-serial"))).toEqual(["S1"]);
  });

  it("does not select an unauthorized device; selecting a ready one turns on the Firebase log tags", async () => {
    fake.sidecarResults = listingRuns();
    const { wrapper, router, main } = await mountPage();
    await settle();
    main.runtime.adb.activePackageName = "com.old";
    const unauthorized = card(wrapper, "R58M123ABC");
    expect(unauthorized.find(".vqz-badge").attributes("style")).toContain("--color-warning");
    expect(unauthorized.text()).not.toContain("Use this device");
    await unauthorized.trigger("click");
    expect(main.runtime.adb.activeTransportId).toBeNull();

    fake.sidecarRuns = [];
    const ready = card(wrapper, "emulator-5554");
    expect(ready.text()).toContain("Use this device");
    await ready.trigger("click");
    await vi.advanceTimersByTimeAsync(0);
    expect(main.runtime.adb.activeTransportId).toBe("3");
    expect(main.runtime.adb.activePackageName).toBeNull();
    expect(router.currentRoute.value.path).toBe("/android/packages");
    expect(fake.sidecarRuns.map((r) => r.args.slice(3).join(" "))).toEqual([
      "'setprop' 'log.tag.FA' 'VERBOSE'",
      "'setprop' 'log.tag.GAv4' 'VERBOSE'",
      "'setprop' 'log.tag.GoogleTagManager' 'VERBOSE'",
      "'setprop' 'log.tag.FA-SVC' 'VERBOSE'",
    ]);
  });

  it("offers disconnect on the wireless card only, and disconnecting refreshes without selecting", async () => {
    fake.sidecarResults = listingRuns();
    const { wrapper, main } = await mountPage();
    await settle();
    expect(wrapper.findAll('[data-testid="android-device-disconnect"]').map((b) => b.element.closest('[data-testid="android-device"]').dataset.serial)).toEqual(["192.168.1.20:5555"]);
    fake.sidecarRuns = [];
    fake.sidecarResults = [out("disconnected 192.168.1.20:5555"), out("List of devices attached\nemulator-5554 device transport_id:3\n"), out(""), out(""), out("")];
    await card(wrapper, "192.168.1.20:5555").find('[data-testid="android-device-disconnect"]').trigger("click");
    await settle();
    expect(main.runtime.adb.activeTransportId).toBeNull();
    expect(fake.sidecarRuns.slice(0, 2).map((r) => r.args)).toEqual([["disconnect", "192.168.1.20:5555"], ["devices", "-l"]]);
    expect(useToast().toasts.at(-1)).toMatchObject({ message: "Wireless device disconnected", accent: "success" });
    expect(cards(wrapper).map((c) => c.attributes("data-serial"))).toEqual(["emulator-5554"]);
  });

  it("refreshes on demand, and the back button forgets the device and app", async () => {
    fake.sidecarResults = listingRuns();
    const { wrapper, router, main } = await mountPage();
    await settle();
    fake.sidecarRuns = [];
    fake.sidecarResults = [out("List of devices attached\n")];
    await wrapper.find('[data-testid="android-refresh-devices"]').trigger("click");
    expect(wrapper.find('[data-testid="android-refresh-devices"] .spin').exists()).toBe(true);
    await settle();
    expect(fake.sidecarRuns.map((r) => r.args)).toEqual([["devices", "-l"]]);
    expect(wrapper.find('[data-testid="android-refresh-devices"] .spin').exists()).toBe(false);
    Object.assign(main.runtime.adb, { activeTransportId: "3", activePackageName: "com.shop" });
    await wrapper.find('[data-testid="android-back"]').trigger("click");
    await vi.advanceTimersByTimeAsync(0);
    expect([main.runtime.adb.activeTransportId, main.runtime.adb.activePackageName, router.currentRoute.value.path]).toEqual([null, null, "/main"]);
  });

  it("opens the linking modal and the two setup guides", async () => {
    resetModals([...modals.registered, "AndroidLinkingModal", "AndroidSetupModal", "AndroidLinkDeviceSetupModal"]);
    fake.sidecarResults = [out("List of devices attached\n")];
    const { wrapper } = await mountPage();
    await settle();
    await wrapper.find('[data-testid="android-link-device"]').trigger("click");
    await wrapper.find('[data-testid="android-setup-guides"]').trigger("click");
    expect(document.body.textContent).toContain("Enable Developer Mode");
    document.querySelector('[data-testid="android-guide-developer"]').click();
    await wrapper.find('[data-testid="android-setup-guides"]').trigger("click");
    document.querySelector('[data-testid="android-guide-wireless"]').click();
    await vi.advanceTimersByTimeAsync(0);
    expect(modals.opened.map((m) => m.name)).toEqual(["AndroidLinkingModal", "AndroidSetupModal", "AndroidLinkDeviceSetupModal"]);
    expect(modals.dialogs).toEqual([]);
  });

  it("shows the feed's modal advertisement for this page once", async () => {
    const ad = { id: "spring", type: "modal", enabled: true, targeting: { pages: ["/android"] } };
    fake.sidecarResults = [out("List of devices attached\n")];
    const pinia = createPinia();
    setActivePinia(pinia);
    useMainStore().feed.ads = [ad];
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: "/:any(.*)", component: { template: "<div />" } }] });
    mount(AndroidDevicesPage, { global: { plugins: [pinia, router], directives: { tooltip: {} } } });
    await settle();
    mount(AndroidDevicesPage, { global: { plugins: [pinia, router], directives: { tooltip: {} } } });
    await settle();
    expect(modals.opened).toEqual([{ name: "AdModal", props: { ad } }]);
    expect(useMainStore().runtime.shownAdIds).toEqual({ spring: true });
  });
});
