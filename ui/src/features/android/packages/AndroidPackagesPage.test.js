import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";
import { createMemoryHistory, createRouter } from "vue-router";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
vi.mock("@/app/kit/modal.js", () => import("@/test/fakeModals.js"));
vi.mock("@/shell/core.js", async (importOriginal) => ({
  ...(await importOriginal()),
  invoke: (await import("@/test/fakeShellFs.js")).fakeShellInvoke,
}));
vi.mock("@/features/android/hostFiles.js", async (importOriginal) => ({ ...(await importOriginal()), pickFolder: vi.fn() }));
vi.mock("@/features/android/logcat/logcat.js", () => ({ startLogcatCapture: vi.fn(async () => {}) }));
import { fake, resetFake } from "@/test/fakeBridge.js";
import { modals, resetModals } from "@/test/fakeModals.js";
import { putFile, resetShellFs } from "@/test/fakeShellFs.js";
import { pickFolder } from "@/features/android/hostFiles.js";
import { startLogcatCapture } from "@/features/android/logcat/logcat.js";
import { useMainStore } from "@/app/stores/main.js";
import { useToast } from "@/app/kit/toast.js";
import AndroidPackagesPage from "./AndroidPackagesPage.vue";

const out = (stdout, code = 0) => ({ code, signal: null, stdout, stderr: "" });
const LIST = out("package:com.shop.app versionCode:120\npackage:org.example.offline\npackage:com.News.reader versionCode:7\n");
const runArgs = () => fake.sidecarRuns.map((r) => r.args.join(" "));

async function mountPage({ device = "3", packages } = {}) {
  const pinia = createPinia();
  setActivePinia(pinia);
  const main = useMainStore();
  main.runtime.adb.activeTransportId = device;
  if (packages) main.runtime.adb.packagesByDevice[device] = { packages, lastUpdated: Date.now() };
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: "/:any(.*)", component: { template: "<div />" } }] });
  await router.push("/android/packages");
  const wrapper = mount(AndroidPackagesPage, { global: { plugins: [pinia, router] }, attachTo: document.body });
  await settle();
  return { wrapper, router, main };
}
const settle = () => vi.advanceTimersByTimeAsync(600);
const rows = (wrapper) => wrapper.findAll('[data-testid="android-package"]');
const row = (wrapper, name) => wrapper.find(`[data-testid="android-package"][data-name="${name}"]`);

async function rowAction(wrapper, name, testid) {
  await row(wrapper, name).find('[data-testid="android-package-menu"]').trigger("click");
  document.querySelector(`[data-testid="${testid}"]`).click();
  await settle();
}

describe("app selection page", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    resetFake();
    resetModals();
    resetShellFs();
    pickFolder.mockReset();
    startLogcatCapture.mockClear();
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = "";
  });

  it("sends the user back to device selection without a device", async () => {
    const { router, main } = await mountPage({ device: null });
    expect(router.currentRoute.value.path).toBe("/android");
    expect(main.runtime.currentDebuggingMethod).toBe("adb");
    expect(fake.sidecarRuns).toEqual([]);
  });

  it("lists the device's apps with their badges, and searches in any case", async () => {
    fake.sidecarResults = [LIST];
    const { wrapper, main } = await mountPage();
    expect(runArgs()).toEqual(["-t 3 shell 'pm' 'list' 'packages' '-3' '--show-versioncode'"]);
    expect(rows(wrapper).map((r) => [r.attributes("data-name"), r.find(".vqz-badge").text()])).toEqual([
      ["com.shop.app", "v120"], ["org.example.offline", "Offline"], ["com.News.reader", "v7"],
    ]);
    expect(row(wrapper, "org.example.offline").find("svg.app-image").exists()).toBe(false);
    expect(wrapper.find('[data-testid="android-packages-updated"]').text()).toBe("Updated just now");
    expect(main.runtime.adb.packagesByDevice["3"].packages).toHaveLength(3);
    await wrapper.find('[data-testid="android-package-search"]').setValue("NEWS");
    expect(rows(wrapper).map((r) => r.attributes("data-name"))).toEqual(["com.News.reader"]);
    expect(wrapper.find('[data-testid="android-package-search"]').attributes("placeholder")).toBe("Search packages...");
  });

  it("keeps no entry for a failed listing and offers a reload that runs adb again", async () => {
    fake.sidecarResults = [new Error("adb gone")];
    const { wrapper, main } = await mountPage();
    expect(main.runtime.adb.packagesByDevice).toEqual({});
    expect(wrapper.text()).toContain("No packages found");
    expect(wrapper.text()).toContain("Try adjusting your search or reload");
    fake.sidecarResults = [LIST];
    await wrapper.find('[data-testid="android-packages-empty-refresh"]').trigger("click");
    await settle();
    expect(rows(wrapper)).toHaveLength(3);
    expect(fake.sidecarRuns).toHaveLength(2);
  });

  it("shows the cached list without adb until Refresh Packages", async () => {
    const { wrapper } = await mountPage({ packages: [{ name: "com.cached", versionCode: "1" }] });
    expect(fake.sidecarRuns).toEqual([]);
    expect(rows(wrapper).map((r) => r.attributes("data-name"))).toEqual(["com.cached"]);
    fake.sidecarResults = [LIST];
    await wrapper.find('[data-testid="android-refresh-packages"]').trigger("click");
    await settle();
    expect(rows(wrapper)).toHaveLength(3);
  });

  it("debugs a package with a version code: sets the debug app, starts the capture, opens the report", async () => {
    fake.sidecarResults = [LIST];
    const { wrapper, router, main } = await mountPage();
    await row(wrapper, "org.example.offline").trigger("click");
    await settle();
    expect(main.runtime.adb.activePackageName).toBeNull();
    expect(fake.sidecarRuns).toHaveLength(1);

    fake.sidecarResults = [out("\n"), out("")];
    await row(wrapper, "com.shop.app").trigger("click");
    await settle();
    expect(runArgs().slice(1)).toEqual(["-t 3 shell 'getprop' 'debug.firebase.analytics.app'", "-t 3 shell 'setprop' 'debug.firebase.analytics.app' 'com.shop.app'"]);
    expect(main.runtime.adb.activePackageName).toBe("com.shop.app");
    expect(startLogcatCapture).toHaveBeenCalledTimes(1);
    expect(router.currentRoute.value.path).toBe("/report");
  });

  it("reports a debug app that cannot be set", async () => {
    fake.sidecarResults = [LIST, new Error("gone"), new Error("gone")];
    const { wrapper, main } = await mountPage();
    await row(wrapper, "com.shop.app").trigger("click");
    await settle();
    expect(main.runtime.adb.activePackageName).toBeNull();
    expect(startLogcatCapture).not.toHaveBeenCalled();
    expect(modals.dialogs).toEqual([{ title: "Error", message: "Failed to set debug package", variant: "danger", confirmText: "OK", showCancel: false }]);
  });

  it.each([
    ["adb's Success", out("Success\n"), "Uninstalled!", 2],
    ["a refusal adb prints with exit code 0", out("Failure [DELETE_FAILED_DEVICE_POLICY_MANAGER]\n"), "Error", 1],
  ])("uninstall answered with %s shows %s", async (_case, answer, title, listings) => {
    fake.sidecarResults = [LIST, answer, LIST];
    const { wrapper } = await mountPage();
    modals.dialogAnswers = [true];
    await rowAction(wrapper, "com.shop.app", "android-package-uninstall");
    expect(modals.dialogs[0]).toEqual({
      title: "Uninstall App?", message: "Are you sure you want to uninstall com.shop.app?", variant: "danger", confirmText: "Yes, uninstall it!", cancelText: "Cancel",
    });
    expect(modals.dialogs[1]).toMatchObject({ title, message: title === "Error" ? "Failed to uninstall the app." : "The app has been uninstalled successfully." });
    expect(runArgs().filter((a) => a.includes("'list'"))).toHaveLength(listings);
    expect(useToast().toasts.some((t) => t.message === "Uninstalling...")).toBe(false);
  });

  it("uninstalls nothing when the user cancels", async () => {
    fake.sidecarResults = [LIST];
    const { wrapper } = await mountPage();
    modals.dialogAnswers = [false];
    await rowAction(wrapper, "com.shop.app", "android-package-uninstall");
    expect(fake.sidecarRuns).toHaveLength(1);
    expect(modals.dialogs).toHaveLength(1);
  });

  it("downloads the APKs into the picked folder and escapes its name in the dialog", async () => {
    const folder = "/home/u/<b>apks</b> & 'more'";
    pickFolder.mockResolvedValue(folder);
    putFile(`${folder}/com.shop.app_base.apk`, "apk");
    putFile(`${folder}/com.shop.app_split_en.apk`, "apk");
    fake.sidecarResults = [LIST, out("package:/data/app/x/base.apk\npackage:/data/app/x/split_en.apk\n"), out("1 file pulled"), out("1 file pulled")];
    const { wrapper } = await mountPage();
    await rowAction(wrapper, "com.shop.app", "android-package-download");
    expect(pickFolder).toHaveBeenCalledWith("Select folder to save APK");
    expect(modals.dialogs).toEqual([{
      title: "Downloaded!",
      html: "Downloaded 2 file(s) to:<br><small>/home/u/&lt;b&gt;apks&lt;/b&gt; &amp; &#39;more&#39;</small>",
      variant: "success",
      confirmText: "OK",
      showCancel: false,
    }]);
  });

  it("shows the pulling toast, reports a failed download, and stops when no folder is picked", async () => {
    pickFolder.mockResolvedValueOnce(null);
    fake.sidecarResults = [LIST];
    const { wrapper } = await mountPage();
    await rowAction(wrapper, "com.shop.app", "android-package-download");
    expect(fake.sidecarRuns).toHaveLength(1);
    expect(modals.dialogs).toEqual([]);

    pickFolder.mockResolvedValueOnce("/out");
    let release;
    fake.sidecarResults = [out("package:/data/app/x/base.apk\n")];
    const pulling = new Promise((resolve) => { release = resolve; });
    fake.sidecarResults.push({ then: (done) => pulling.then(() => done(out("adb: error: remote object does not exist", 1))) });
    await row(wrapper, "com.shop.app").find('[data-testid="android-package-menu"]').trigger("click");
    document.querySelector('[data-testid="android-package-download"]').click();
    await vi.advanceTimersByTimeAsync(0);
    expect(useToast().toasts.map((t) => [t.message, t.loading])).toContainEqual(["Downloading APK... — Pulling com.shop.app from device", true]);
    release();
    await settle();
    expect(useToast().toasts.some((t) => t.loading)).toBe(false);
    expect(modals.dialogs).toEqual([{ title: "Error", message: "Failed to download the APK.", variant: "danger", confirmText: "OK", showCancel: false }]);
  });

  it("reports an app that does not launch", async () => {
    fake.sidecarResults = [LIST, out("No activity found\n")];
    const { wrapper } = await mountPage();
    await rowAction(wrapper, "com.shop.app", "android-package-launch");
    expect(modals.dialogs).toEqual([{ title: "Error", message: "Failed to launch the app.", variant: "danger", confirmText: "OK", showCancel: false }]);
  });

  it("opens the APK library from Install APK", async () => {
    resetModals(["InstallApkModal"]);
    fake.sidecarResults = [LIST];
    const { wrapper } = await mountPage();
    await wrapper.find('[data-testid="android-install-apk"]').trigger("click");
    await settle();
    expect(modals.opened).toEqual([{ name: "InstallApkModal", props: {} }]);
    expect(modals.dialogs).toEqual([]);
  });
});
