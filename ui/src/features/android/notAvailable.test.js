import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ref } from "vue";
import { createPinia, setActivePinia } from "pinia";
import { createMemoryHistory, createRouter } from "vue-router";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
vi.mock("@/app/kit/modal.js", () => import("@/test/fakeModals.js"));
import { modals, resetModals } from "@/test/fakeModals.js";
import { useMainStore } from "@/app/stores/main.js";
import { buildMenu, findItem } from "@/app/frame/menuTable.js";
import { openDialog } from "@/app/kit/modal.js";
import { openModalOrNotice, PENDING_TOOLS, webviewDebuggerOrNotice } from "./notAvailable.js";

const notice = (feature) => ({ title: "Not available yet", message: `${feature} is not available yet in this version.`, variant: "info", confirmText: "OK", showCancel: false });
const routerWith = (paths) => createRouter({ history: createMemoryHistory(), routes: paths.map((path) => ({ path, component: { template: "<div />" } })) });

describe("tools that are not in this version", () => {
  // The planned modals all exist now; a stand-in entry keeps the notice itself under test.
  beforeEach(() => {
    resetModals();
    PENDING_TOOLS.FutureToolModal = "The future tool";
  });
  afterEach(() => {
    delete PENDING_TOOLS.FutureToolModal;
  });

  it("opens a registered modal, and explains a missing one that is pending", async () => {
    await openModalOrNotice("ScreenshotModal");
    await openModalOrNotice("FutureToolModal");
    expect(modals.opened).toEqual([{ name: "ScreenshotModal", props: {} }]);
    expect(modals.dialogs).toEqual([notice("The future tool")]);
  });

  it("opens a pending tool's modal once it exists", async () => {
    resetModals(["FutureToolModal"]);
    await openModalOrNotice("FutureToolModal", { packageName: "com.shop" });
    expect(modals.opened).toEqual([{ name: "FutureToolModal", props: { packageName: "com.shop" } }]);
    expect(modals.dialogs).toEqual([]);
  });

  it("has a modal file or a notice for every tool the Android pages open", () => {
    const files = Object.keys(import.meta.glob("@/components/modals/*.vue")).map((path) => path.split("/").pop().replace(/\.vue$/, ""));
    for (const name of ["AndroidLinkingModal", "AndroidSetupModal", "AndroidLinkDeviceSetupModal", "InstallApkModal", "PackageInfoModal"]) {
      expect(files.includes(name) || Object.hasOwn(PENDING_TOOLS, name), name).toBe(true);
    }
  });

  it("still fails for a modal name nobody planned", async () => {
    await expect(openModalOrNotice("TypoModal")).rejects.toThrow('Modal "TypoModal" not found');
  });

  it.each([
    ["without its screen", ["/main"], 0, [notice("The WebView Debugger")]],
    ["with its screen", ["/main", "/webview-debugger"], 1, []],
  ])("the web view debugger %s", async (_case, paths, windows, dialogs) => {
    const openWindow = vi.fn();
    await webviewDebuggerOrNotice(routerWith(paths), openWindow)();
    expect(openWindow).toHaveBeenCalledTimes(windows);
    expect(modals.dialogs).toEqual(dialogs);
  });

  it("lets the menus reach the screenshots, the APK Inspector and the Android guides, and explain the debugger", async () => {
    resetModals([...modals.registered, "PackageInfoModal", "AndroidSetupModal", "AndroidLinkDeviceSetupModal"]);
    setActivePinia(createPinia());
    const main = useMainStore();
    const menu = buildMenu({
      main, settings: {}, openModal: openModalOrNotice, openDialog, toastPromise: vi.fn(), restartAdbServer: vi.fn(),
      openWebviewDebuggerWindow: webviewDebuggerOrNotice(routerWith(["/main"]), vi.fn()), currentThemeId: ref("x"),
    });
    Object.assign(main.runtime.adb, { activeTransportId: "3", activePackageName: "com.shop" });
    await findItem(menu, "take-screenshot").action.fn();
    await findItem(menu, "package-info").action.fn();
    await findItem(menu, "chrome-inspector").action.fn();
    await findItem(menu, "android-dev-tools").action.fn();
    await findItem(menu, "android-link-device").action.fn();
    expect(modals.opened.map((m) => m.name)).toEqual(["ScreenshotModal", "PackageInfoModal", "AndroidSetupModal", "AndroidLinkDeviceSetupModal"]);
    expect(modals.opened[1].props).toEqual({ packageName: "com.shop" });
    expect(modals.dialogs.map((d) => d.message)).toEqual(["The WebView Debugger is not available yet in this version."]);
  });
});
