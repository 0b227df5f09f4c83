import { createHash } from "node:crypto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises, mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
vi.mock("@/app/kit/modal.js", async () => ({ ...(await import("@/test/fakeModals.js")), closeModalByName: vi.fn() }));
vi.mock("@/shell/core.js", async (importOriginal) => ({
  ...(await importOriginal()),
  invoke: (await import("@/test/fakeShellFs.js")).fakeShellInvoke,
}));
vi.mock("@/shell/opener.js", () => ({ openPath: vi.fn(async () => null) }));
import { fake, resetFake } from "@/test/fakeBridge.js";
import { modals, resetModals } from "@/test/fakeModals.js";
import { fileBytes, putFile, resetShellFs, shellFs } from "@/test/fakeShellFs.js";
import { closeModalByName } from "@/app/kit/modal.js";
import { useToast } from "@/app/kit/toast.js";
import { useMainStore } from "@/app/stores/main.js";
import { openPath } from "@/shell/opener.js";
import InstallApkModal from "./InstallApkModal.vue";

const LIBRARY = "/home/user/.local/share/TessavoForApps/apks";
const NOW = new Date(2024, 4, 17, 10, 11, 12).getTime();
const result = (stdout, { code = 0, stderr = "" } = {}) => ({ code, signal: null, stdout, stderr });
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const manifest = (pkg, versionName, versionCode) =>
  `<?xml version="1.0" encoding="utf-8"?>\n<manifest android:versionCode="${versionCode}" android:versionName="${versionName}" package="${pkg}">\n  <application/>\n</manifest>\n`;

// The back end, as far as these tests need it: the "APK" bytes are its manifest text, anything else
// is no archive.
function fakeBackEnd() {
  fake.commands.checksum_apk = ({ apkPath }) => {
    const bytes = fileBytes(apkPath);
    if (!bytes) throw `Failed to open file: No such file or directory (os error 2)`;
    return sha256(bytes);
  };
  fake.commands.extract_manifest_from_apk = ({ apkPath }) => {
    const text = new TextDecoder().decode(fileBytes(apkPath));
    if (!text.startsWith("<?xml")) throw "Failed to read APK archive: invalid Zip archive: Could not find EOCD";
    return text;
  };
}

const libraryFiles = () => [...shellFs.files.keys()].filter((path) => path.startsWith(`${LIBRARY}/`)).map((path) => path.slice(LIBRARY.length + 1)).sort();
const runs = () => fake.sidecarRuns.map((run) => run.args.join(" "));
const titles = () => modals.dialogs.map((d) => d.title);
const rows = (wrapper) => wrapper.findAll('[data-testid="apk-library-entry"]');
const row = (wrapper, name) => wrapper.find(`[data-testid="apk-library-entry"][data-name="${name}"]`);
const cells = (r) => r.findAll("td").map((td) => td.text());

async function settle() {
  for (let i = 0; i < 10; i++) await flushPromises();
}

async function open({ packages = [] } = {}) {
  const pinia = createPinia();
  setActivePinia(pinia);
  const main = useMainStore();
  main.runtime.adb.activeTransportId = "7";
  main.runtime.adb.packagesByDevice["7"] = { packages, lastUpdated: 1 };
  const wrapper = mount(InstallApkModal, { global: { plugins: [pinia] }, attachTo: document.body });
  await settle();
  return { wrapper, main };
}

async function pick(wrapper, file) {
  const input = wrapper.find('[data-testid="apk-library-file"]');
  Object.defineProperty(input.element, "files", { value: [file], configurable: true });
  await input.trigger("change");
  await settle();
}

const apkFile = (text, name) => new File([text], name);

beforeEach(() => {
  resetFake();
  resetModals();
  resetShellFs();
  fakeBackEnd();
  vi.mocked(closeModalByName).mockClear();
  vi.mocked(openPath).mockReset();
  vi.spyOn(Date, "now").mockReturnValue(NOW);
  for (const spy of ["log", "debug", "error"]) vi.spyOn(console, spy).mockImplementation(() => {});
});
afterEach(() => {
  for (const toast of [...useToast().toasts]) useToast().closeToast(toast.id);
  document.body.innerHTML = "";
});

describe("APK Library, the list", () => {
  it("lists the library newest first with versions, the device's state, sizes and times", async () => {
    putFile(`${LIBRARY}/com.example.shop__2.4.1__120__aaaaaaaaaaaa__${new Date(2024, 4, 2, 8, 30).getTime()}.apk`, new Uint8Array(52_428_800));
    putFile(`${LIBRARY}/com.example.notes__0.3__3__bbbbbbbbbbbb__20240510-071500.apk`, new Uint8Array(2048));
    putFile(`${LIBRARY}/com.example.maps__1.0__1__cccccccccccc__${new Date(2023, 0, 1).getTime()}.apk`, new Uint8Array(10));
    putFile(`${LIBRARY}/sideloaded by hand.apk`, new Uint8Array(0));
    putFile(`${LIBRARY}/.partial.apk`, "x");
    putFile(`${LIBRARY}/readme.txt`, "x");
    const { wrapper } = await open({ packages: [{ name: "com.example.shop", versionCode: "120" }, { name: "com.example.notes", versionCode: "4" }] });

    expect(wrapper.find("h2").text()).toBe("APK Library");
    expect(rows(wrapper).map(cells)).toEqual([
      ["com.example.notes", "0.3 (3)v4 on device", "2 KB", "2024-05-10 07:15", "Install"],
      ["com.example.shop", "2.4.1 (120)Installed", "50.0 MB", "2024-05-02 08:30", "Reinstall"],
      ["com.example.maps", "1.0 (1)", "10 B", "2023-01-01 00:00", "Install"],
      ["sideloaded by hand", "—", "0 B", "—", "Install"],
    ]);
    expect(row(wrapper, "com.example.notes").find(".vqz-badge").attributes("title")).toBe("Version code 4 is installed on the device");
    expect(row(wrapper, "com.example.shop").find(".vqz-badge").attributes("title")).toBe("This exact version is installed on the device");
    expect(wrapper.find('[data-testid="apk-library-delete"]').attributes("title")).toBe("Delete APK");
  });

  it("searches names and versions, and says when nothing matches", async () => {
    putFile(`${LIBRARY}/com.example.shop__2.4.1-BETA__120__aaaaaaaaaaaa__1.apk`, "x");
    putFile(`${LIBRARY}/com.example.notes__0.3__3__bbbbbbbbbbbb__2.apk`, "x");
    const { wrapper } = await open();
    const search = wrapper.find('[data-testid="apk-library-search"]');
    expect(search.attributes("placeholder")).toBe("Search APKs...");
    await search.setValue(" beta ");
    expect(rows(wrapper).map((r) => r.attributes("data-name"))).toEqual(["com.example.shop"]);
    await search.setValue("camera");
    expect(rows(wrapper)).toHaveLength(0);
    expect(wrapper.text()).toContain("No matches");
    expect(wrapper.text()).toContain("No uploaded APKs match your search.");
  });

  it("starts with the texts of an empty library and no search", async () => {
    const { wrapper } = await open();
    expect(wrapper.text()).toContain("Upload new APK");
    expect(wrapper.text()).toContain("Pick an .apk file to install on the selected device");
    expect(wrapper.text()).toContain("Previously uploaded");
    expect(wrapper.text()).toContain("No uploaded APKs yet");
    expect(wrapper.text()).toContain("APKs you upload will show up here for quick re-installs.");
    expect(wrapper.find('[data-testid="apk-library-search"]').exists()).toBe(false);
  });

  it("deletes a file and its row", async () => {
    putFile(`${LIBRARY}/com.example.shop__2.4.1__120__aaaaaaaaaaaa__1.apk`, "x");
    putFile(`${LIBRARY}/com.example.notes__0.3__3__bbbbbbbbbbbb__2.apk`, "x");
    const { wrapper } = await open();
    await row(wrapper, "com.example.shop").find('[data-testid="apk-library-delete"]').trigger("click");
    await settle();
    expect(libraryFiles()).toEqual(["com.example.notes__0.3__3__bbbbbbbbbbbb__2.apk"]);
    expect(rows(wrapper).map((r) => r.attributes("data-name"))).toEqual(["com.example.notes"]);
  });

  it("keeps the row of a file that cannot be deleted", async () => {
    putFile(`${LIBRARY}/com.example.shop__2.4.1__120__aaaaaaaaaaaa__1.apk`, "x");
    shellFs.refuse = (command) => (command === "remove" ? "Permission denied (os error 13)" : undefined);
    const { wrapper } = await open();
    await wrapper.find('[data-testid="apk-library-delete"]').trigger("click");
    await settle();
    expect(rows(wrapper)).toHaveLength(1);
    expect(console.error).toHaveBeenCalledWith("[InstallApkModal] delete failed", "Permission denied (os error 13)");
  });

  it("opens the library folder, and explains when it cannot", async () => {
    const { wrapper } = await open();
    await wrapper.find('[data-testid="apk-library-open-folder"]').trigger("click");
    await settle();
    expect(openPath).toHaveBeenCalledWith(LIBRARY);
    vi.mocked(openPath).mockRejectedValueOnce("failed to open file:///x: no handler");
    await wrapper.find('[data-testid="apk-library-open-folder"]').trigger("click");
    await settle();
    expect(modals.dialogs).toEqual([{ title: "Could not open folder", message: "failed to open file:///x: no handler", variant: "danger", confirmText: "OK", showCancel: false }]);
    expect(console.error).toHaveBeenCalledWith("[InstallApkModal] open folder failed", "failed to open file:///x: no handler");
  });
});

describe("APK Library, adding an APK", () => {
  const SHOP = manifest("com.example.shop", "2.4.1", "120");
  const SHOP_NAME = `com.example.shop__2.4.1__120__${sha256(SHOP).slice(0, 12)}__${NOW}.apk`;

  it("stores a picked APK under its manifest's name and asks to install it; the same APK again is already there", async () => {
    const { wrapper } = await open();
    modals.dialogAnswers = [false];
    await pick(wrapper, apkFile(SHOP, "Shop release.apk"));
    expect(libraryFiles()).toEqual([SHOP_NAME]);
    expect(modals.dialogs).toEqual([{
      title: "Do you want to install the APK?", message: "The APK will be installed on the current selected device!", variant: "info",
      confirmText: "Yes, Install it!", cancelText: "Cancel", "data-testid": "apk-library-install-confirm",
    }]);
    expect(rows(wrapper).map((r) => r.attributes("data-file"))).toEqual([SHOP_NAME]);
    expect(fake.sidecarRuns).toEqual([]);

    vi.mocked(Date.now).mockReturnValue(NOW + 60_000);
    modals.dialogAnswers = [false];
    await pick(wrapper, apkFile(SHOP, "copy of shop.apk"));
    expect(modals.dialogs[1]).toEqual({
      title: "Already in your library", message: "This exact APK was uploaded before. Install it now?", variant: "info",
      confirmText: "Install", cancelText: "Cancel", "data-testid": "apk-library-already",
    });
    expect(libraryFiles()).toEqual([SHOP_NAME]);
    expect(useToast().toasts.some((t) => t.loading)).toBe(false);
  });

  it("installs the copy already in the library when the user says so", async () => {
    putFile(`${LIBRARY}/${SHOP_NAME}`, SHOP);
    const { wrapper } = await open();
    modals.dialogAnswers = [true];
    fake.sidecarResults = [result("Success\n"), result("package:com.example.shop versionCode:120\n")];
    await pick(wrapper, apkFile(SHOP, "shop.apk"));
    expect(runs()[0]).toBe(`-t 7 install ${LIBRARY}/${SHOP_NAME}`);
    expect(titles()).toEqual(["Already in your library", "Hooray!"]);
    expect(libraryFiles()).toEqual([SHOP_NAME]);
  });

  it("names an APK whose manifest cannot be read after the picked file", async () => {
    const bytes = "PK\u0003\u0004 not really";
    const { wrapper } = await open();
    modals.dialogAnswers = [false];
    await pick(wrapper, apkFile(bytes, "My Shop.APK"));
    expect(libraryFiles()).toEqual([`My_Shop__unknown__0__${sha256(bytes).slice(0, 12)}__${NOW}.apk`]);
    expect(cells(rows(wrapper)[0])).toEqual(["My_Shop", "unknown (0)", "15 B", "2024-05-17 10:11", "Install"]);
  });

  it("keeps a crafted package name from steering the host path or the device's shell", async () => {
    const crafted = manifest("../../x;reboot", "1 $(id)", "7`id`");
    const { wrapper } = await open();
    modals.dialogAnswers = [true, true, false];
    fake.sidecarResults = [
      result("", { code: 1, stderr: "adb: failed to install: Failure [INSTALL_PARSE_FAILED_BAD_MANIFEST]" }),
      result(""), result("1 file pushed"), result(""), result(""),
    ];
    await pick(wrapper, apkFile(crafted, "x.apk"));
    const name = `x_reboot__1_id__7_id__${sha256(crafted).slice(0, 12)}__${NOW}.apk`;
    expect(libraryFiles()).toEqual([name]);
    expect(runs()).toEqual([
      `-t 7 install ${LIBRARY}/${name}`,
      "-t 7 shell 'mkdir' '-p' '/sdcard/Download/zorv'",
      `-t 7 push ${LIBRARY}/${name} /sdcard/Download/zorv/${name}`,
      `-t 7 shell 'ls' '-l' '/sdcard/Download/zorv/${name}'`,
      `-t 7 shell 'am' 'broadcast' '-a' 'android.intent.action.MEDIA_SCANNER_SCAN_FILE' '-d' 'file:///sdcard/Download/zorv/${name}'`,
    ]);
    expect(modals.dialogs[1].message).toBe("The APK file is invalid or corrupted. Do you want to upload the APK to your device so you can install it manually?");
  });

  it("keeps the upload name when the final rename fails, and still lists the file", async () => {
    shellFs.refuse = (command) => (command === "rename" ? "Operation not permitted (os error 1)" : undefined);
    const { wrapper } = await open();
    modals.dialogAnswers = [false];
    await pick(wrapper, apkFile(SHOP, "shop.apk"));
    expect(libraryFiles()).toEqual([`upload__${NOW}.apk`]);
    expect(rows(wrapper).map((r) => cells(r).slice(0, 2))).toEqual([["upload", "—"]]);
    expect(titles()).toEqual(["Do you want to install the APK?"]);
  });

  it("reports an upload that cannot be written, with no toast left behind", async () => {
    shellFs.refuse = (command) => (command === "write_file" ? "No space left on device (os error 28)" : undefined);
    const { wrapper } = await open();
    await pick(wrapper, apkFile(SHOP, "shop.apk"));
    expect(modals.dialogs).toEqual([{ title: "Ops!", message: "The APK Upload Failed!", variant: "danger", confirmText: "OK", showCancel: false }]);
    expect(console.error).toHaveBeenCalledWith("[uploadAndInstall] failed", "No space left on device (os error 28)");
    expect(useToast().toasts).toEqual([]);
    expect(libraryFiles()).toEqual([]);
  });
});

describe("APK Library, installing", () => {
  const NAME = "com.example.shop__2.4.1__120__aaaaaaaaaaaa__1.apk";
  const PATH = `${LIBRARY}/${NAME}`;
  const REMOTE = `/sdcard/Download/zorv/${NAME}`;
  const install = async (wrapper) => {
    await wrapper.find('[data-testid="apk-library-install"]').trigger("click");
    await settle();
  };

  it("installs, refreshes the device's apps, cheers and closes", async () => {
    putFile(PATH, "x");
    const { wrapper, main } = await open({ packages: [{ name: "com.example.other", versionCode: "1" }] });
    fake.sidecarResults = [result("Performing Streamed Install\nSuccess\n"), result("package:com.example.shop versionCode:120\n")];
    await install(wrapper);
    expect(runs()).toEqual([`-t 7 install ${PATH}`, "-t 7 shell 'pm' 'list' 'packages' '-3' '--show-versioncode'"]);
    expect(main.runtime.adb.packagesByDevice["7"].packages).toEqual([{ name: "com.example.shop", versionCode: "120" }]);
    expect(modals.dialogs).toEqual([{ title: "Hooray!", message: "The APK has been installed successfully!", variant: "success", confirmText: "OK", showCancel: false }]);
    expect(closeModalByName).toHaveBeenCalledWith("InstallApkModal");
    expect(useToast().toasts).toEqual([]);
  });

  it("explains a downgrade, copies the APK to the device and opens its folder there", async () => {
    putFile(PATH, "x");
    const { wrapper } = await open();
    modals.dialogAnswers = [true, true];
    fake.sidecarResults = [
      result("", { code: 1, stderr: "adb: failed to install x: Failure [INSTALL_FAILED_VERSION_DOWNGRADE: Downgrade detected]" }),
      result(""), result("1 file pushed"), result(""), result(""),
      result("Starting: Intent { act=android.intent.action.VIEW }\n"),
    ];
    await install(wrapper);
    expect(modals.dialogs).toEqual([
      {
        title: "Ops!",
        message: 'The APK is older than the installed version. Enable "Allow downgrade" to install it. Do you want to upload the APK to your device so you can install it manually?',
        variant: "danger", confirmText: "Upload to device", cancelText: "Close",
      },
      {
        title: "Uploaded to device", message: `The APK was uploaded to ${REMOTE}. Open it on your device and tap Install.`,
        variant: "info", confirmText: "Open folder on device", cancelText: "Close",
      },
    ]);
    expect(runs().at(-1)).toContain("'content://com.android.externalstorage.documents/document/primary:Download/zorv'");
    expect(closeModalByName).not.toHaveBeenCalled();
    expect(useToast().toasts).toEqual([]);
  });

  it.each([
    ["a folder that does not open", [true, true],
      [result("", { code: 1, stderr: "Failure [INSTALL_FAILED_ALREADY_EXISTS]" }), result(""), result(""), result(""), result(""), result("Error: Activity not started, unable to resolve Intent")],
      { title: "Ops!", message: "Couldn't open the folder automatically. Open /sdcard/Download/zorv in your device's file manager.", variant: "warning", confirmText: "OK", showCancel: false }],
    ["a copy that fails", [true],
      [result("", { code: 1, stderr: "Failure [INSTALL_FAILED_ALREADY_EXISTS]" }), result(""), result("", { code: 1, stderr: "adb: error: failed to copy: remote No space left on device" })],
      { title: "Ops!", message: "adb: error: failed to copy: remote No space left on device", variant: "danger", confirmText: "OK", showCancel: false }],
  ])("says so for %s after an app that is already installed", async (_case, answers, adb, last) => {
    putFile(PATH, "x");
    const { wrapper } = await open();
    modals.dialogAnswers = answers;
    fake.sidecarResults = adb;
    await install(wrapper);
    expect(modals.dialogs[0].message).toBe("Do you want to upload the APK to your device so you can install it manually?");
    expect(modals.dialogs.at(-1)).toEqual(last);
  });

  it("does one action at a time", async () => {
    putFile(PATH, "x");
    putFile(`${LIBRARY}/com.example.notes__0.3__3__bbbbbbbbbbbb__2.apk`, "x");
    const { wrapper } = await open();
    let finish;
    const pending = new Promise((resolve) => { finish = resolve; });
    fake.sidecarResults = [{ then: (done) => pending.then(() => done(result("Success\n"))) }, result("")];
    modals.dialogAnswers = [false];
    wrapper.find('[data-testid="apk-library-install"]').trigger("click");
    await settle();
    const buttons = wrapper.findAll('[data-testid="apk-library-install"], [data-testid="apk-library-delete"], [data-testid="apk-library-add"]');
    expect(buttons.every((b) => b.attributes("disabled") !== undefined)).toBe(true);
    expect(useToast().toasts.map((t) => [t.message, t.loading])).toEqual([["Installing APK...", true]]);
    finish();
    await settle();
    expect(wrapper.find('[data-testid="apk-library-delete"]').attributes("disabled")).toBeUndefined();
  });
});
