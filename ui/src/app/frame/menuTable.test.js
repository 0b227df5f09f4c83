import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ref } from "vue";
import { flushPromises, mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { createMemoryHistory, createRouter } from "vue-router";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
import { buildMenu, findItem } from "./menuTable.js";
import TitleBarMenu from "./TitleBarMenu.vue";
import { useMainStore } from "@/app/stores/main.js";
import { useSettingsStore } from "@/app/stores/settings.js";
import { toastPromise, useToast } from "@/app/kit/toast.js";

describe("menu table", () => {
  let ctx;
  let menu;
  beforeEach(() => {
    setActivePinia(createPinia());
    ctx = {
      main: useMainStore(),
      settings: useSettingsStore(),
      openModal: vi.fn(),
      openDialog: vi.fn(),
      toastPromise,
      restartAdbServer: vi.fn(),
      openWebviewDebuggerWindow: vi.fn(),
      currentThemeId: ref("vqz-github-dark"),
    };
    menu = buildMenu(ctx);
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    ["loading", ["home", "tools", "settings", "help"]],
    ["error", ["home", "tools", "settings"]],
    ["ready", []],
  ])("in state %s disables %j", (state, disabled) => {
    ctx.main.state = state;
    expect(menu.filter((top) => top.disabled()).map((top) => top.id)).toEqual(disabled);
  });

  it("lists the current theme first with its sun or moon", () => {
    const labels = findItem(menu, "theme").children.map((item) => item.label);
    expect(labels).toEqual(["☾  vqz-github-dark", "☀  vqz-light", "☾  vqz-dark", "☀  vqz-github-light", "☾  catppuccin-macchiato"]);
  });

  it("saves zoom as a copy of ui and flips the proxy toggles", () => {
    const zoom = findItem(menu, "zoom").slider;
    zoom.onChange(75);
    expect(ctx.settings.ui).toEqual({ theme: "vqz-light", layout: "rounded", zoom: 75 });
    expect(zoom.format(zoom.value())).toBe("75%");
    findItem(menu, "safe-mode").action.fn();
    findItem(menu, "bypass").action.fn();
    expect([ctx.settings.safeMode, ctx.settings.bypass]).toEqual([false, true]);
  });

  it("asks for a device before the debugger and for a package before the inspector", async () => {
    await findItem(menu, "chrome-inspector").action.fn();
    expect(ctx.openDialog).toHaveBeenCalledWith({ title: "No Device", message: "Please connect an Android device first.", variant: "warning", showCancel: false, confirmText: "OK" });
    expect(ctx.openWebviewDebuggerWindow).not.toHaveBeenCalled();
    ctx.main.runtime.adb.activeTransportId = "5";
    await findItem(menu, "chrome-inspector").action.fn();
    expect(ctx.openWebviewDebuggerWindow).toHaveBeenCalledTimes(1);

    await findItem(menu, "package-info").action.fn();
    expect(ctx.openDialog).toHaveBeenLastCalledWith(expect.objectContaining({ title: "No Package", message: "Please select an active package first." }));
    ctx.main.runtime.adb.activePackageName = "com.example";
    await findItem(menu, "package-info").action.fn();
    expect(ctx.openModal).toHaveBeenCalledWith("PackageInfoModal", { packageName: "com.example" });
  });

  it("reports a false adb restart as a failure", async () => {
    vi.useFakeTimers();
    ctx.restartAdbServer.mockResolvedValue(false);
    const done = findItem(menu, "adb-reset").action.fn();
    await vi.advanceTimersByTimeAsync(600);
    await done;
    const { toasts } = useToast();
    expect(toasts.at(-1)).toMatchObject({ message: "Failed to restart ADB server", accent: "danger" });
  });

  it("offers the iOS device tools after the Android tools and opens their screen", async () => {
    const tools = findItem(menu, "tools");
    expect(tools.sections.map((section) => section.title)).toEqual(["Android", "iOS"]);
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: "/:any(.*)", component: { template: "<div />" } }] });
    await router.push("/main");
    const wrapper = mount(TitleBarMenu, { props: { isVisible: true, menuSections: tools.sections }, global: { plugins: [router] } });
    const entry = wrapper.find('[data-item="ios-device-tools"]');
    expect(entry.text()).toBe("Device tools");
    await entry.trigger("click");
    await flushPromises();
    expect(router.currentRoute.value.path).toBe("/ios-connect");
    expect(wrapper.emitted("close")).toHaveLength(1);
  });

  it("opens the help modals by name", () => {
    findItem(menu, "welcome").action.fn();
    findItem(menu, "release-notes").action.fn();
    expect(ctx.openModal.mock.calls).toEqual([["WelcomeModal", { noCountdown: true }], ["AboutModal", { tab: "history" }]]);
  });
});
