import { beforeEach, describe, expect, it, vi } from "vitest";
import { createPinia, setActivePinia } from "pinia";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
import { callsOf, fake, resetFake } from "@/test/fakeBridge.js";
import { useMainStore } from "@/app/stores/main.js";
import { apkChecksum, installApk, openDeviceFolder, pushApkToDevice, readApkManifestInfo } from "./apkInstall.js";

const result = (stdout, { code = 0, stderr = "" } = {}) => ({ code, signal: null, stdout, stderr });
const runs = () => fake.sidecarRuns.map((run) => run.args);
const APK = "/home/user/.local/share/TessavoForApps/apks/com.example.shop__2.4.1__120__ab12cd34ef56__1700000000000.apk";
const PUSHED = "/home/user/apks/com.successfactors.mobile__5.2__52__0a1b2c3d4e5f__1700000000000.apk: 1 file pushed, 0 skipped. 31.2 MB/s (5242880 bytes in 0.160s)";

beforeEach(() => {
  resetFake();
  setActivePinia(createPinia());
  useMainStore().runtime.adb.activeTransportId = "7";
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "debug").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("installApk", () => {
  it.each([
    ["nothing", {}, ["-t", "7", "install", APK]],
    ["replace and downgrade", { replace: true, downgrade: true }, ["-t", "7", "install", "-r", "-d", APK]],
  ])("with %s runs adb install on the selected device", async (_case, options, args) => {
    fake.sidecarResults = [result("Performing Streamed Install\nSuccess\n")];
    expect(await installApk(APK, options)).toEqual({ success: true });
    expect(runs()).toEqual([args]);
  });

  it.each([
    ["a refusal on stderr with exit 1", result("Performing Streamed Install\n", { code: 1, stderr: "adb: failed to install x.apk: Failure [INSTALL_FAILED_VERSION_DOWNGRADE]\n" }),
      { success: false, error: "adb: failed to install x.apk: Failure [INSTALL_FAILED_VERSION_DOWNGRADE]" }],
    ["a refusal printed on stdout with exit 0 by an older adb", result("\tpkg: /data/local/tmp/x.apk\nFailure [INSTALL_FAILED_INSUFFICIENT_STORAGE]\n"),
      { success: false, error: "\tpkg: /data/local/tmp/x.apk\nFailure [INSTALL_FAILED_INSUFFICIENT_STORAGE]" }],
    ["a Success line, whatever adb's exit code", result("Success\n", { code: 1 }), { success: true }],
    ["a refusal of a file whose name holds success, by an older adb's push install", result(`${PUSHED}\n\tpkg: /data/local/tmp/x.apk\nFailure [INSTALL_FAILED_OLDER_SDK]\n`),
      { success: false, error: `${PUSHED}\n\tpkg: /data/local/tmp/x.apk\nFailure [INSTALL_FAILED_OLDER_SDK]` }],
    ["an installed package", result("", { code: 1, stderr: "Failure [INSTALL_FAILED_ALREADY_EXISTS: Attempt to re-install com.example.shop without first uninstalling.]" }),
      { success: false, alreadyExists: true }],
    ["an installed package, refused on stdout by an older adb", result("\tpkg: /data/local/tmp/x.apk\nFailure [INSTALL_FAILED_ALREADY_EXISTS]\n", { code: 1 }),
      { success: false, alreadyExists: true }],
    ["no output at all", result("", { code: 1 }), { success: false, error: "Unknown error." }],
    ["adb that cannot start", new Error("spawn failed"), { success: false, error: "Unknown error." }],
  ])("reports %s", async (_case, answer, expected) => {
    fake.sidecarResults = [answer];
    expect(await installApk(APK)).toEqual(expected);
  });

  it("installs nothing without a device", async () => {
    useMainStore().runtime.adb.activeTransportId = null;
    expect(await installApk(APK)).toEqual({ success: false, error: "No device connected." });
    expect(runs()).toEqual([]);
  });
});

describe("pushApkToDevice", () => {
  it("creates the folder, pushes, lists and announces the file, every shell word quoted", async () => {
    const remote = "/sdcard/Download/zorv/com.example.shop__2.4.1__120__ab12cd34ef56__1700000000000.apk";
    fake.sidecarResults = [result(""), result("x.apk: 1 file pushed, 0 skipped.\n"), result(""), result("")];
    expect(await pushApkToDevice(APK)).toEqual({ success: true, remotePath: remote });
    expect(runs()).toEqual([
      ["-t", "7", "shell", "'mkdir'", "'-p'", "'/sdcard/Download/zorv'"],
      ["-t", "7", "push", APK, remote],
      ["-t", "7", "shell", "'ls'", "'-l'", `'${remote}'`],
      ["-t", "7", "shell", "'am'", "'broadcast'", "'-a'", "'android.intent.action.MEDIA_SCANNER_SCAN_FILE'", "'-d'", `'file://${remote}'`],
    ]);
  });

  it.each([
    ["C:\\Users\\me\\apks\\it's $(reboot).apk", "it_s___reboot_.apk"],
    // "#" and "?" would end the path of the media scan's file address, naming another file
    ["/home/me/apks/shop#2?.apk", "shop_2_.apk"],
  ])("names the device's copy of %s %s, which the media scan's address names too", async (hostPath, name) => {
    fake.sidecarResults = [result(""), result(""), result(""), result("")];
    const pushed = await pushApkToDevice(hostPath);
    expect(pushed.remotePath).toBe(`/sdcard/Download/zorv/${name}`);
    expect(runs()[2].slice(2)).toEqual(["shell", "'ls'", "'-l'", `'/sdcard/Download/zorv/${name}'`]);
    expect(runs()[3].at(-1)).toBe(`'file:///sdcard/Download/zorv/${name}'`);
  });

  it.each([
    ["the push's error text", result("", { code: 1, stderr: "adb: error: failed to copy 'x.apk' to '/sdcard/Download/zorv/x.apk': remote Read-only file system\n" }),
      "adb: error: failed to copy 'x.apk' to '/sdcard/Download/zorv/x.apk': remote Read-only file system"],
    ["a plain text for a silent failure", result("", { code: 1 }), "Failed to copy the APK to the device."],
    ["a plain text when adb cannot start", new Error("spawn failed"), "Failed to copy the APK to the device."],
  ])("fails with %s and goes no further", async (_case, answer, error) => {
    fake.sidecarResults = [result(""), answer];
    expect(await pushApkToDevice(APK)).toEqual({ success: false, error });
    expect(runs()).toHaveLength(2);
  });
});

describe("openDeviceFolder", () => {
  it("asks the device's documents app to show the folder", async () => {
    fake.sidecarResults = [result("Starting: Intent { act=android.intent.action.VIEW dat=content://com.android.externalstorage.documents/... }\n")];
    expect(await openDeviceFolder("/sdcard/Download/zorv")).toEqual({ success: true });
    expect(runs()).toEqual([[
      "-t", "7", "shell", "'am'", "'start'", "'-a'", "'android.intent.action.VIEW'",
      "'-d'", "'content://com.android.externalstorage.documents/document/primary:Download/zorv'", "'-t'", "'vnd.android.document/directory'",
    ]]);
  });

  it.each([
    ["an error printed with exit 0", result("Starting: Intent { ... }\nError: Activity not started, unable to resolve Intent { ... }\n")],
    ["a permission denial", result("", { stderr: "java.lang.SecurityException: Permission Denial: starting Intent" })],
    ["a non-zero exit", result("", { code: 255 })],
  ])("fails on %s", async (_case, answer) => {
    fake.sidecarResults = [answer];
    const opened = await openDeviceFolder("/storage/emulated/0/Download/zorv");
    expect(opened.success).toBe(false);
    expect(opened.error).toBeTruthy();
    expect(runs()[0]).toContain("'content://com.android.externalstorage.documents/document/primary:Download/zorv'");
  });
});

describe("what the back end reads from an APK", () => {
  const DIGEST = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

  it.each([
    ["a digest", DIGEST, DIGEST],
    ["a rejection", () => { throw "Failed to open file: No such file or directory"; }, null],
    ["something that is no digest", "../../etc", null],
  ])("checksum answering %s", async (_case, answer, expected) => {
    fake.commands.checksum_apk = answer;
    expect(await apkChecksum(APK)).toBe(expected);
    expect(callsOf("checksum_apk")).toEqual([{ command: "checksum_apk", args: { apkPath: APK } }]);
  });

  it("reads the manifest's package and versions, and nulls when the APK cannot be read", async () => {
    fake.commands.extract_manifest_from_apk = '<?xml version="1.0" encoding="utf-8"?>\n<manifest android:versionCode="3" android:versionName="0.3" package="com.example.notes"/>\n';
    expect(await readApkManifestInfo(APK)).toEqual({ packageName: "com.example.notes", versionName: "0.3", versionCode: "3" });
    fake.commands.extract_manifest_from_apk = () => { throw "AndroidManifest.xml not found in APK"; };
    expect(await readApkManifestInfo(APK)).toEqual({ packageName: null, versionName: null, versionCode: null });
    expect(callsOf("extract_manifest_from_apk")[0].args).toEqual({ apkPath: APK });
  });
});
