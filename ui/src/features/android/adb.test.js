import { execFileSync } from "node:child_process";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createPinia, setActivePinia } from "pinia";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
vi.mock("@/shell/core.js", async (importOriginal) => ({
  ...(await importOriginal()),
  invoke: (await import("@/test/fakeShellFs.js")).fakeShellInvoke,
}));
import { fake, resetFake } from "@/test/fakeBridge.js";
import { putFile, resetShellFs } from "@/test/fakeShellFs.js";
import { useMainStore } from "@/app/stores/main.js";
import {
  deviceShellQuote,
  getApkPaths,
  getDeviceDetails,
  launchPackage,
  listAdbDevices,
  listPackages,
  pullApks,
  pullBaseApk,
  restartAdbServer,
  runAdb,
  runOnActiveDevice,
  setDeviceProp,
  setFirebaseDebugApp,
  setScreenTimeout,
  uninstallApp,
} from "./adb.js";
import { localApkName, parseDeviceList, totalMemoryText } from "./adbParse.js";

const out = (stdout, code = 0) => ({ code, signal: null, stdout, stderr: "" });
const argsOfRuns = () => fake.sidecarRuns.map((run) => run.args);
const selectDevice = (id = "7") => {
  useMainStore().runtime.adb.activeTransportId = id;
};

beforeEach(() => {
  resetFake();
  resetShellFs();
  setActivePinia(createPinia());
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "debug").mockImplementation(() => {});
});

describe("runAdb", () => {
  it("runs the adb sidecar with mDNS off and keeps the non-blank lines as printed", async () => {
    fake.sidecarResults = [out("List of devices attached\r\n\r\n  \nserial\tdevice \n")];
    expect(await runAdb(["devices"])).toEqual(["List of devices attached", "serial\tdevice "]);
    expect(fake.sidecarRuns).toEqual([{ program: "binaries/sidecar/adb", args: ["devices"], options: { env: { ADB_MDNS: "0" } } }]);
  });

  it("answers nothing and logs when adb cannot run", async () => {
    fake.sidecarResults = [new Error("spawn failed")];
    expect(await runAdb(["devices"])).toBeUndefined();
    expect(console.error).toHaveBeenCalledWith("An error occurred while executing the command:", expect.any(Error));
  });

  it("puts the selected transport in front, and runs nothing without one", async () => {
    expect(await runOnActiveDevice(["shell", "'id'"])).toBeUndefined();
    expect(fake.sidecarRuns).toEqual([]);
    selectDevice("12");
    fake.sidecarResults = [out("uid=2000\n")];
    expect(await runOnActiveDevice(["shell", "'id'"])).toEqual(["uid=2000"]);
    expect(argsOfRuns()).toEqual([["-t", "12", "shell", "'id'"]]);
  });
});

describe("restartAdbServer", () => {
  it.each([
    ["both exit 0", [out(""), out("")], true],
    ["kill-server fails", [out("", 1), out("")], false],
    ["start-server fails", [out(""), out("* failed to start daemon\n", 1)], false],
    ["adb cannot start", [new Error("spawn failed"), out("")], false],
  ])("%s → %s", async (_case, results, expected) => {
    fake.sidecarResults = results;
    expect(await restartAdbServer()).toBe(expected);
    expect(argsOfRuns()).toEqual([["kill-server"], ["start-server"]]);
  });
});

describe("device listing", () => {
  const listing = [
    "List of devices attached",
    "emulator-5554          device product:sdk_phone model:Pixel_7 device:emu64 transport_id:3",
    "adb-R5CT-xyz._adb-tls-connect._tcp device product:a model:b device:c transport_id:9",
    "R58M123ABC             unauthorized usb:1-1 transport_id:4",
    "192.168.1.20:5555      device product:p model:Tab device:d transport_id:5",
    "",
  ].join("\n");

  it("parses devices, drops the mDNS entries and fetches details only for ready devices", async () => {
    fake.sidecarResults = [
      out(listing),
      out("14\n"), out("34\n"), out("MemTotal:        7900000 kB\nMemFree: 1 kB\n"),
      out("\n"), out("30\n"), out("nothing useful\n"),
    ];
    const devices = await listAdbDevices();
    expect(devices).toEqual([
      { serial: "emulator-5554", state: "device", product: "sdk_phone", model: "Pixel_7", device: "emu64", transportId: "3", androidVersion: "14", totalMemory: "8 GB", sdkVersion: "34" },
      { serial: "R58M123ABC", state: "unauthorized", product: null, model: null, device: null, transportId: "4", androidVersion: null, totalMemory: null, sdkVersion: null },
      { serial: "192.168.1.20:5555", state: "device", product: "p", model: "Tab", device: "d", transportId: "5", androidVersion: null, totalMemory: null, sdkVersion: "30" },
    ]);
    expect(argsOfRuns()).toEqual([
      ["devices", "-l"],
      ["-t", "3", "shell", "'getprop'", "'ro.build.version.release'"],
      ["-t", "3", "shell", "'getprop'", "'ro.build.version.sdk'"],
      ["-t", "3", "shell", "'cat'", "'/proc/meminfo'"],
      ["-t", "5", "shell", "'getprop'", "'ro.build.version.release'"],
      ["-t", "5", "shell", "'getprop'", "'ro.build.version.sdk'"],
      ["-t", "5", "shell", "'cat'", "'/proc/meminfo'"],
    ]);
  });

  it.each([
    ["only the header", "List of devices attached\n"],
    ["nothing at all", ""],
  ])("answers an empty list for %s", async (_case, stdout) => {
    fake.sidecarResults = [out(stdout)];
    expect(await listAdbDevices()).toEqual([]);
  });

  it("answers an empty list when adb cannot run", async () => {
    fake.sidecarResults = [new Error("no adb")];
    expect(await listAdbDevices()).toEqual([]);
  });

  it("skips daemon start-up lines before the header and serials of service names", () => {
    const lines = ["* daemon started successfully", "List of devices attached", "abc._adb-x device transport_id:1", "ZX1 offline transport_id:2"];
    expect(parseDeviceList(lines).map((d) => [d.serial, d.state, d.transportId])).toEqual([["ZX1", "offline", "2"]]);
  });

  it.each([
    [["MemTotal:        7900000 kB"], "8 GB"],
    [["MemTotal:        1048576 kB"], "1 GB"],
    [["MemTotal:        1048577 kB"], "2 GB"],
    [["MemFree: 5 kB"], null],
    [undefined, null],
  ])("memory %j → %s", (lines, expected) => {
    expect(totalMemoryText(lines)).toBe(expected);
  });

  it("keeps null details when the detail commands cannot run", async () => {
    fake.sidecarResults = [new Error("a"), new Error("b"), new Error("c")];
    expect(await getDeviceDetails("3")).toEqual({ androidVersion: null, totalMemory: null, sdkVersion: null });
  });
});

describe("operations on the selected device", () => {
  it("runs no adb without a selected device and answers each operation's empty result", async () => {
    const answers = await Promise.all([
      setDeviceProp("log.tag.FA", "VERBOSE"),
      setScreenTimeout(),
      launchPackage("com.shop"),
      setFirebaseDebugApp("com.shop"),
      listPackages(),
      uninstallApp("com.shop"),
      getApkPaths("com.shop"),
      pullApks("com.shop", "/out"),
      pullBaseApk("com.shop", "/out"),
    ]);
    expect(answers).toEqual([false, false, undefined, undefined, undefined, false, [], [], null]);
    expect(fake.sidecarRuns).toEqual([]);
  });

  it("skips setprop when the debug app is already the package", async () => {
    selectDevice();
    fake.sidecarResults = [out("com.shop\n")];
    expect(await setFirebaseDebugApp("com.shop")).toBe(true);
    expect(argsOfRuns()).toEqual([["-t", "7", "shell", "'getprop'", "'debug.firebase.analytics.app'"]]);
  });

  it("sets the debug app when another one is set", async () => {
    selectDevice();
    fake.sidecarResults = [out("com.other\n"), out("")];
    expect(await setFirebaseDebugApp("com.shop")).toBe(true);
    expect(argsOfRuns()[1]).toEqual(["-t", "7", "shell", "'setprop'", "'debug.firebase.analytics.app'", "'com.shop'"]);
  });

  it.each([
    ["Success", out("Success\n"), true],
    ["a refusal printed with exit 0", out("Failure [DELETE_FAILED_INTERNAL_ERROR]\n"), false],
    ["a failing exit code", out("Failure [not installed for 0]\n", 1), false],
    ["Success with a failing exit code", out("Success\n", 255), false],
    ["adb that cannot run", new Error("spawn failed"), false],
  ])("uninstall with %s answers %s", async (_case, result, expected) => {
    selectDevice();
    fake.sidecarResults = [result];
    expect(await uninstallApp("com.shop")).toBe(expected);
    expect(argsOfRuns()).toEqual([["-t", "7", "uninstall", "com.shop"]]);
  });

  it("lists user packages with and without version codes", async () => {
    selectDevice();
    fake.sidecarResults = [out("package:com.shop versionCode:120\npackage:com.bare\nWARNING: linker noise\n")];
    expect(await listPackages()).toEqual([{ name: "com.shop", versionCode: "120" }, { name: "com.bare", versionCode: "" }]);
    expect(argsOfRuns()).toEqual([["-t", "7", "shell", "'pm'", "'list'", "'packages'", "'-3'", "'--show-versioncode'"]]);
  });

  it("launches the resolved activity, quoted, and refuses an answer that names none", async () => {
    selectDevice();
    fake.sidecarResults = [out("priority=0 preferredOrder=0\ncom.shop/.MainActivity\n"), out("Starting: Intent { cmp=com.shop/.MainActivity }\n")];
    expect(await launchPackage("com.shop")).toBe(true);
    expect(argsOfRuns()).toEqual([
      ["-t", "7", "shell", "'cmd'", "'package'", "'resolve-activity'", "'--brief'", "'com.shop'"],
      ["-t", "7", "shell", "'am'", "'start'", "'-n'", "'com.shop/.MainActivity'"],
    ]);
    fake.sidecarRuns = [];
    fake.sidecarResults = [out("No activity found\n")];
    expect(await launchPackage("com.shop")).toBeUndefined();
    expect(fake.sidecarRuns).toHaveLength(1);
    expect(console.error).toHaveBeenCalledWith("Failed to get default activity name.");
  });

  it("reports a start that am refused as a failure", async () => {
    selectDevice();
    fake.sidecarResults = [out("com.shop/.Main\n"), out("Error: Activity class {com.shop/.Main} does not exist.\n")];
    expect(await launchPackage("com.shop")).toBe(false);
  });

  it("sets the screen timeout as decimal text", async () => {
    selectDevice();
    fake.sidecarResults = [out("")];
    expect(await setScreenTimeout()).toBe(true);
    expect(argsOfRuns()).toEqual([["-t", "7", "shell", "'settings'", "'put'", "'system'", "'screen_off_timeout'", "'300000'"]]);
  });
});

describe("pulling APKs", () => {
  const paths = out("package:/data/app/~~a==/com.shop-1/base.apk\npackage:/data/app/~~a==/com.shop-1/split_config.arm64_v8a.apk\npackage:/data/app/~~a==/com.shop-1/split_config.en.apk\n");

  it("pulls the base and both splits, naming each with the package and the device file name", async () => {
    selectDevice();
    const local = ["/out/com.shop_base.apk", "/out/com.shop_split_config.arm64_v8a.apk", "/out/com.shop_split_config.en.apk"];
    local.forEach((path) => putFile(path, "apk"));
    fake.sidecarResults = [paths, out("1 file pulled"), out("1 file pulled"), out("1 file pulled")];
    expect(await pullApks("com.shop", "/out")).toEqual(local);
    expect(argsOfRuns()).toEqual([
      ["-t", "7", "shell", "'pm'", "'path'", "'com.shop'"],
      ["-t", "7", "pull", "/data/app/~~a==/com.shop-1/base.apk", local[0]],
      ["-t", "7", "pull", "/data/app/~~a==/com.shop-1/split_config.arm64_v8a.apk", local[1]],
      ["-t", "7", "pull", "/data/app/~~a==/com.shop-1/split_config.en.apk", local[2]],
    ]);
  });

  it("counts a pull only when adb exited 0 and the file is there", async () => {
    selectDevice();
    putFile("/out/com.shop_base.apk", "apk");
    putFile("/out/com.shop_split_config.arm64_v8a.apk", "left from an earlier run");
    fake.sidecarResults = [paths, out("1 file pulled"), out("adb: error: failed to copy", 1), out("1 file pulled")];
    expect(await pullApks("com.shop", "/out")).toEqual(["/out/com.shop_base.apk"]);
  });

  it("counts nothing when the folder cannot be read", async () => {
    selectDevice();
    fake.sidecarResults = [paths, out("1 file pulled"), out("1 file pulled"), out("1 file pulled")];
    expect(await pullApks("com.shop", "/gone")).toEqual([]);
  });

  it("pulls the base APK alone, and answers null without paths", async () => {
    selectDevice();
    putFile("/out/com.shop_base.apk", "apk");
    fake.sidecarResults = [out("package:/data/app/x/split_a.apk\npackage:/data/app/x/base.apk\n"), out("1 file pulled")];
    expect(await pullBaseApk("com.shop", "/out")).toBe("/out/com.shop_base.apk");
    expect(argsOfRuns()[1]).toEqual(["-t", "7", "pull", "/data/app/x/base.apk", "/out/com.shop_base.apk"]);
    fake.sidecarResults = [out("")];
    expect(await pullBaseApk("com.shop", "/out")).toBeNull();
    expect(console.error).toHaveBeenCalledWith("Could not find APK paths for package:", "com.shop");
  });

  it("takes only the lines that name a device path, so no other word reaches adb pull", async () => {
    selectDevice();
    fake.sidecarResults = [out("package:/data/app/x/base.apk\npackage:\npackage:-a\nWarning: package:/x\n")];
    expect(await getApkPaths("com.shop")).toEqual(["/data/app/x/base.apk"]);
  });

  it.each([
    ["/data/app/x/base.apk", "com.shop_base.apk"],
    ["/data/app/x/", "com.shop_base.apk"],
    ["/data/app/x/evil name$(id).apk", "com.shop_evil_name__id_.apk"],
    ["/data/app/x/..\\..\\win.apk", "com.shop_.._.._win.apk"],
  ])("device path %s → local name %s", (devicePath, expected) => {
    expect(localApkName("com.shop", devicePath)).toBe(expected);
  });
});

describe("arguments for the device's shell", () => {
  const hostile = ["plain", "it's", "a b", "$(reboot)", "`id`", "x; rm -rf /", "'", "", "new\nline", "\\'\"$HOME"];

  it.each(hostile)("%j reaches sh as one unchanged word", (value) => {
    const printed = execFileSync("sh", ["-c", `printf '%s' ${deviceShellQuote(value)}`], { encoding: "utf8" });
    expect(printed).toBe(value);
  });

  it("quotes property values that carry shell syntax", async () => {
    selectDevice();
    fake.sidecarResults = [out("")];
    expect(await setDeviceProp("debug.x", "1; reboot")).toBe(true);
    expect(argsOfRuns()).toEqual([["-t", "7", "shell", "'setprop'", "'debug.x'", "'1; reboot'"]]);
  });

  it.each(["com.shop;reboot", "com.shop'", "com shop", "$(id)", "", "com.shop\n"])("refuses the package name %j without running adb", async (name) => {
    selectDevice();
    expect(await uninstallApp(name)).toBe(false);
    expect(await setFirebaseDebugApp(name)).toBe(false);
    expect(await launchPackage(name)).toBeUndefined();
    expect(await getApkPaths(name)).toEqual([]);
    expect(fake.sidecarRuns).toEqual([]);
  });
});
