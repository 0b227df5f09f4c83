import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises, mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
vi.mock("@/app/kit/modal.js", async () => ({ ...(await import("@/test/fakeModals.js")), popModal: vi.fn() }));
vi.mock("@/shell/core.js", async (importOriginal) => ({
  ...(await importOriginal()),
  invoke: (await import("@/test/fakeShellFs.js")).fakeShellInvoke,
}));
import { callsOf, fake, resetFake } from "@/test/fakeBridge.js";
import { putFile, resetShellFs, shellFs } from "@/test/fakeShellFs.js";
import { popModal } from "@/app/kit/modal.js";
import { useMainStore } from "@/app/stores/main.js";
import SHOP_DUMP from "@/features/android/inspector/fixtures/dumpsys-shop-android14.txt?raw";
import PackageInfoModal from "./PackageInfoModal.vue";

const TEMP = "/home/user/.local/share/TessavoForApps/temp_apk";
const PULLED = `${TEMP}/com.example.shop_base.apk`;
const CODE_PATH = "/data/app/~~Xy1dN0Y8Qv2t2YkK4y5kqA==/com.example.shop-3hJqv6t4cL9b8Y7wz0K4Wg==";
const result = (stdout, { code = 0, stderr = "" } = {}) => ({ code, signal: null, stdout, stderr });
// adb pull as the device would answer it: the file lands in the folder.
const pullResult = () => ({ then: (done) => { putFile(PULLED, "PK apk bytes"); done(result("1 file pulled")); } });
const runs = () => fake.sidecarRuns.map((run) => run.args.join(" "));

const MANIFEST = `<?xml version="1.0" encoding="utf-8"?>
<manifest android:versionCode="120" android:versionName="2.4.1" package="com.example.shop">
  <application android:label="&lt;b&gt;Shop&lt;/b&gt;">
    <meta-data android:name="firebase_analytics_collection_enabled" android:value="false"/>
    <meta-data android:name="google_analytics_adid_collection_enabled" android:value="true"/>
    <meta-data android:name="google_app_id" android:resource="@0x7f120088"/>
    <meta-data android:name="project_id" android:value="shop-prod"/>
  </application>
</manifest>
`;

async function settle() {
  for (let i = 0; i < 10; i++) await flushPromises();
}

async function open({ packageName = "com.example.shop", device = "7", adb = [result(SHOP_DUMP), result("52428800\n")] } = {}) {
  const pinia = createPinia();
  setActivePinia(pinia);
  useMainStore().runtime.adb.activeTransportId = device;
  fake.sidecarResults = adb;
  const wrapper = mount(PackageInfoModal, { props: { packageName }, global: { plugins: [pinia] }, attachTo: document.body });
  await settle();
  return wrapper;
}

const facts = (wrapper) => Object.fromEntries(wrapper.findAll("dt").map((dt, i) => [dt.text(), wrapper.findAll("dd")[i].text()]));
async function showTab(wrapper, name) {
  await wrapper.find(`[data-testid="apk-inspector-tab"][data-tab="${name}"]`).trigger("click");
}
async function extract(wrapper) {
  await showTab(wrapper, "Manifest");
  await wrapper.find('[data-testid="apk-inspector-extract"]').trigger("click");
  await settle();
}

beforeEach(() => {
  resetFake();
  resetShellFs();
  vi.mocked(popModal).mockClear();
  for (const spy of ["log", "debug", "error"]) vi.spyOn(console, spy).mockImplementation(() => {});
});
afterEach(() => {
  document.body.innerHTML = "";
});

describe("APK Inspector, reading the package", () => {
  it("reads the package's dump and base APK size, quoted for the device's shell", async () => {
    const wrapper = await open();
    expect(runs()).toEqual([
      "-t 7 shell 'dumpsys' 'package' 'com.example.shop'",
      `-t 7 shell 'stat' '-c' '%s' '${CODE_PATH}/base.apk'`,
    ]);
    expect(wrapper.find("h2").text()).toBe("APK Inspector");
    expect(wrapper.find(".package").text()).toBe("com.example.shop");
    expect(wrapper.findAll('[data-testid="apk-inspector-tab"]').map((t) => t.attributes("data-tab"))).toEqual(["General", "Manifest", "SDKs", "Permissions", "Components", "System"]);
    expect(wrapper.find('[data-testid="apk-inspector-tab"][aria-selected="true"]').text()).toBe("General");
  });

  it.each([
    ["an empty dump", {}, [result("")], 1],
    ["adb that cannot run", {}, [new Error("spawn failed")], 1],
    ["no selected device", { device: null }, [], 0],
    ["a package name that is no package name", { packageName: "com.x;reboot" }, [], 0],
  ])("says it failed for %s", async (_case, options, adb, adbRuns) => {
    const wrapper = await open({ ...options, adb });
    expect(wrapper.text()).toContain("Failed to retrieve package information");
    expect(wrapper.find('[data-testid="apk-inspector-tab"]').exists()).toBe(false);
    expect(fake.sidecarRuns).toHaveLength(adbRuns);
  });

  it("says so when the dump is more than the shell keeps, and reads nothing further", async () => {
    const cut = { ...result(SHOP_DUMP.slice(0, 100)), signal: 9, code: null, truncated: true };
    const wrapper = await open({ adb: [cut] });
    expect(wrapper.find('[data-testid="apk-inspector-too-large"]').text()).toBe("The device's package dump is too large to read.");
    expect(wrapper.find('[data-testid="apk-inspector-tab"]').exists()).toBe(false);
    expect(wrapper.find("h2").text()).toBe("APK Inspector");
    expect(fake.sidecarRuns).toHaveLength(1);
  });

  it("quotes a code path the device made up", async () => {
    await open({ adb: [result("codePath=/data/app/x'; reboot; echo '\nversionName=1"), result("")] });
    expect(fake.sidecarRuns[1].args).toEqual(["-t", "7", "shell", "'stat'", "'-c'", "'%s'", "'/data/app/x'\\''; reboot; echo '\\''/base.apk'"]);
  });

  it("closes with Close", async () => {
    const wrapper = await open();
    await wrapper.find('[data-testid="apk-inspector-close"]').trigger("click");
    expect(popModal).toHaveBeenCalledTimes(1);
  });
});

describe("APK Inspector, the tabs", () => {
  it("General shows the badges, the values and the base APK's size, and no split APKs", async () => {
    const wrapper = await open();
    expect(wrapper.findAll(".badges .vqz-badge").map((b) => b.text())).toEqual(["Enabled", "User App", "Backup Allowed"]);
    expect(facts(wrapper)).toEqual({
      Version: "2.4.1",
      "Version Code": "120",
      "Target SDK": "34",
      "Min SDK": "24",
      "APK Size": "50.00 MB",
      "CPU Architecture": "arm64-v8a",
      "Installed By": "com.android.vending",
      "First Installed": "2024-05-17 10:11:13",
      "Last Updated": "2024-05-17 10:11:13",
      "APK Path": CODE_PATH,
      "Data Directory": "/data/user/0/com.example.shop",
      Signature: "4f3e2d1c",
    });
    expect(wrapper.text()).not.toContain("Split APKs");
  });

  it("General lists split APKs, the signature and the app label in the title, all as text", async () => {
    const dump = "Application label: Notes\nversionName=1.0\nsplitNames=[config.en, config.xxhdpi]\nflags=[ DEBUGGABLE ]\nsignatures:[9a0b1c2d, 1f2e3d4c]\nallowBackup=false\n" +
      "installerPackageName=<img src=x onerror=alert(1)>";
    const wrapper = await open({ adb: [result(dump)] });
    expect(wrapper.find("h2").text()).toBe("Notes");
    expect(wrapper.findAll(".badges .vqz-badge").map((b) => b.text())).toEqual(["Enabled", "User App", "Debuggable"]);
    expect(wrapper.find(".list h4").text()).toBe("Split APKs (2)");
    expect(wrapper.findAll(".list li").map((li) => li.text())).toEqual(["config.en", "config.xxhdpi"]);
    expect(facts(wrapper).Signature).toBe("9a0b1c2d 1f2e3d4c");
    expect(facts(wrapper)["APK Size"]).toBeUndefined();
    expect(facts(wrapper)["Installed By"]).toBe("<img src=x onerror=alert(1)>");
    expect(wrapper.find("img").exists()).toBe(false);
  });

  it("Permissions counts the granted ones and filters", async () => {
    const wrapper = await open();
    await showTab(wrapper, "Permissions");
    const names = () => wrapper.findAll('[data-testid="apk-inspector-permission"] .name').map((n) => n.text());
    expect(wrapper.find('[data-testid="apk-inspector-permission-count"]').text()).toBe("2/10");
    expect(names().slice(0, 3)).toEqual(["CAMERA", "POST_NOTIFICATIONS", "ACCESS_FINE_LOCATION"]);
    expect(wrapper.find('[data-testid="apk-inspector-permission"] .name').attributes("title")).toBe("android.permission.CAMERA");
    const filter = wrapper.find('[data-testid="apk-inspector-permission-filter"]');
    expect(filter.attributes("placeholder")).toBe("Filter permissions...");
    await filter.setValue("gms");
    expect(names()).toEqual(["GMS.AD_ID"]);
    await filter.setValue("nfc");
    expect(wrapper.text()).toContain('No permissions matching "nfc"');
  });

  it("Permissions says when there are none", async () => {
    const wrapper = await open({ adb: [result("versionName=1")] });
    await showTab(wrapper, "Permissions");
    expect(wrapper.text()).toContain("No permissions found");
    expect(wrapper.find('[data-testid="apk-inspector-permission-count"]').text()).toBe("0/0");
  });

  it("Components groups the names, and says when there are none", async () => {
    const wrapper = await open();
    await showTab(wrapper, "Components");
    expect(wrapper.findAll(".list h4").map((h) => h.text())).toEqual(["Activities (2)", "Services (1)", "Broadcast Receivers (2)"]);
    const empty = await open({ adb: [result("versionName=1")] });
    await showTab(empty, "Components");
    expect(empty.text()).toContain("No components found");
  });

  it("System shows the values and lists that are there", async () => {
    const wrapper = await open();
    await showTab(wrapper, "System");
    expect(facts(wrapper)).toEqual({ UID: "10245", "Primary ABI": "arm64-v8a" });
    expect(wrapper.findAll(".list h4").map((h) => h.text())).toEqual(["Flags", "Private Flags", "Supported Screens"]);
  });

  it("SDKs is still to come", async () => {
    const wrapper = await open();
    await showTab(wrapper, "SDKs");
    expect(wrapper.text()).toContain("Coming Soon");
    expect(wrapper.text()).toContain("SDK detection will be available in a future update");
  });
});

describe("APK Inspector, the manifest", () => {
  const EXTRACT = [result(`package:${CODE_PATH}/base.apk\n`), pullResult()];

  it("pulls the base APK, shows the analytics switches and the manifest as plain text, and removes the copy", async () => {
    const wrapper = await open();
    await showTab(wrapper, "Manifest");
    expect(wrapper.text()).toContain("Load AndroidManifest.xml from the APK");
    fake.sidecarResults = [...EXTRACT];
    fake.commands.extract_manifest_from_apk = MANIFEST;
    await wrapper.find('[data-testid="apk-inspector-extract"]').trigger("click");
    await settle();

    expect(runs().slice(2)).toEqual(["-t 7 shell 'pm' 'path' 'com.example.shop'", `-t 7 pull ${CODE_PATH}/base.apk ${PULLED}`]);
    expect(callsOf("extract_manifest_from_apk")).toEqual([{ command: "extract_manifest_from_apk", args: { apkPath: PULLED } }]);
    expect(shellFs.files.has(PULLED)).toBe(false);
    expect(wrapper.text()).toContain("Firebase / Google Analytics");
    expect(wrapper.findAll('[data-testid="apk-inspector-setting"]').map((r) => r.findAll("td").map((td) => td.text()))).toEqual([
      ["Analytics Collection Enabled", "firebase_analytics_collection_enabled", "false"],
      ["ADID Collection Enabled", "google_analytics_adid_collection_enabled", "true"],
      ["Project ID", "project_id", "shop-prod"],
    ]);
    const accents = wrapper.findAll('[data-testid="apk-inspector-setting"] .vqz-badge').map((b) => b.attributes("style"));
    expect(accents.map((style) => /--accent: var\(--color-(\w+)\)/.exec(style)[1])).toEqual(["danger", "success", "neutral"]);
    const raw = wrapper.find('[data-testid="apk-inspector-manifest"]');
    expect(wrapper.text()).toContain("Raw Manifest");
    expect(raw.element.textContent).toBe(MANIFEST);
    expect(raw.element.children).toHaveLength(0);
    expect(wrapper.find('[data-testid="apk-inspector-extract"]').exists()).toBe(false);
  });

  it("shows a manifest without known switches with no table", async () => {
    const wrapper = await open();
    fake.sidecarResults = [...EXTRACT];
    fake.commands.extract_manifest_from_apk = '<?xml version="1.0" encoding="utf-8"?>\n<manifest package="com.example.shop"/>\n';
    await extract(wrapper);
    expect(wrapper.text()).not.toContain("Firebase / Google Analytics");
    expect(wrapper.find('[data-testid="apk-inspector-manifest"]').exists()).toBe(true);
  });

  it("shows the back end's error for an APK it cannot read, removes the pulled copy and offers another try", async () => {
    const wrapper = await open();
    fake.sidecarResults = [...EXTRACT];
    fake.commands.extract_manifest_from_apk = () => { throw "Failed to parse APK manifest: Truncated { offset: 8 }"; };
    await extract(wrapper);
    expect(wrapper.find('[data-testid="apk-inspector-manifest-error"]').text()).toBe("Failed to parse APK manifest: Truncated { offset: 8 }");
    expect(shellFs.files.has(PULLED)).toBe(false);
    expect(shellFs.folders.has(TEMP)).toBe(true);
    expect(wrapper.find('[data-testid="apk-inspector-manifest"]').exists()).toBe(false);

    fake.sidecarResults = [...EXTRACT];
    fake.commands.extract_manifest_from_apk = MANIFEST;
    await wrapper.find('[data-testid="apk-inspector-extract"]').trigger("click");
    await settle();
    expect(wrapper.find('[data-testid="apk-inspector-manifest"]').exists()).toBe(true);
    expect(wrapper.find('[data-testid="apk-inspector-manifest-error"]').exists()).toBe(false);
  });

  it("says when the APK cannot be pulled", async () => {
    const wrapper = await open();
    fake.sidecarResults = [result(`package:${CODE_PATH}/base.apk\n`), result("", { code: 1, stderr: "adb: error: failed to stat remote object" })];
    await extract(wrapper);
    expect(wrapper.find('[data-testid="apk-inspector-manifest-error"]').text()).toBe("Failed to pull APK from device");
    expect(callsOf("extract_manifest_from_apk")).toEqual([]);
  });

  it("shows the pulling text while it works", async () => {
    const wrapper = await open();
    let release;
    const waiting = new Promise((resolve) => { release = resolve; });
    fake.sidecarResults = [{ then: (done) => waiting.then(() => done(result(""))) }];
    await showTab(wrapper, "Manifest");
    await wrapper.find('[data-testid="apk-inspector-extract"]').trigger("click");
    await settle();
    expect(wrapper.text()).toContain("Pulling APK and extracting manifest...");
    release();
    await settle();
    expect(wrapper.text()).not.toContain("Pulling APK and extracting manifest...");
  });
});
