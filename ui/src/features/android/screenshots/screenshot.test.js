import { beforeEach, describe, expect, it, vi } from "vitest";
import { createPinia, setActivePinia } from "pinia";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
vi.mock("@/shell/core.js", async (importOriginal) => ({
  ...(await importOriginal()),
  invoke: (await import("@/test/fakeShellFs.js")).fakeShellInvoke,
}));
vi.mock("@/features/android/adb.js", () => ({
  runOnActiveDevice: vi.fn(),
  adbCommand: vi.fn(),
  deviceShellQuote: (text) => `'${text.replaceAll("'", "'\\''")}'`,
}));

import { resetFake } from "@/test/fakeBridge.js";
import { resetShellFs, shellFs } from "@/test/fakeShellFs.js";
import { adbCommand, runOnActiveDevice } from "@/features/android/adb.js";
import { useMainStore } from "@/app/stores/main.js";
import { confirmScreenReady, getScreenState, screenStateFrom, takeScreenshot } from "./screenshot.js";

const FOLDER = "/home/user/.local/share/TessavoForApps/screenshots";
const TEMP = "'/sdcard/tv_screenshot_tmp.png'";

function selectDevice() {
  const main = useMainStore();
  main.runtime.adb.devices = [{ serial: "R5CT", model: "Pixel 7", transportId: "7", state: "device" }];
  main.runtime.adb.activeTransportId = "7";
}

// adb runs: each answer in turn, every run recorded as [kind, args].
function scriptAdb({ shell = [], pull = { code: 0, stdout: "", stderr: "" } } = {}) {
  const runs = [];
  runOnActiveDevice.mockImplementation(async (args) => {
    runs.push(["device", args]);
    return shell.length ? shell.shift() : [];
  });
  adbCommand.mockImplementation((args) => ({
    execute: async () => {
      runs.push(["adb", args]);
      if (pull instanceof Error) throw pull;
      return pull;
    },
  }));
  return runs;
}

beforeEach(() => {
  resetFake();
  resetShellFs();
  setActivePinia(createPinia());
  vi.mocked(runOnActiveDevice).mockReset();
  vi.mocked(adbCommand).mockReset();
});

describe("screen state from dumpsys", () => {
  it.each([
    ["mWakefulness=Awake", "", true, false],
    ["  mWakefulness=awake\n", "", true, false],
    ["mWakefulness=Asleep", "", false, false],
    ["mWakefulness=Dozing", "", false, false],
    ["Display Power: state=ON", "", true, false],
    ["Display Power:state=on", "", true, false],
    ["Display Power:   state=ON", "", true, false],
    ["Display Power: state=OFF", "", false, false],
    ["mWakefulness=Asleep", "mDreamingLockscreen=true", false, true],
    ["mWakefulness=Awake", "mShowingLockscreen=TRUE", true, true],
    ["mWakefulness=Awake", "KeyguardController:\n  mIsShowing=true", true, true],
    ["mWakefulness=Awake", "mShowingLockscreen=false mDreamingLockscreen=false mIsShowing=false", true, false],
    ["", "", false, false],
  ])("power %j, window %j: on %s, locked %s", (power, window, screenOn, locked) => {
    expect(screenStateFrom(power, window)).toEqual({ screenOn, locked });
  });
});

describe("getScreenState", () => {
  it("counts the screen as on and unlocked without a device, asking nothing", async () => {
    scriptAdb();
    expect(await getScreenState()).toEqual({ screenOn: true, locked: false });
    expect(runOnActiveDevice).not.toHaveBeenCalled();
  });

  it("reads power and window state with quoted arguments, lines joined", async () => {
    selectDevice();
    const runs = scriptAdb({ shell: [["POWER MANAGER", "  mWakefulness=Asleep"], ["WINDOW", "  mShowingLockscreen=true"]] });
    expect(await getScreenState()).toEqual({ screenOn: false, locked: true });
    expect(runs).toEqual([
      ["device", ["shell", "'dumpsys'", "'power'"]],
      ["device", ["shell", "'dumpsys'", "'window'"]],
    ]);
  });

  it("counts the screen as ready when adb gives no answer, and says why", async () => {
    selectDevice();
    scriptAdb({ shell: [undefined, []] });
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await getScreenState()).toEqual({ screenOn: true, locked: false });
    expect(logged).toHaveBeenCalledWith("An error occurred while reading screen state:", expect.any(Error));
  });
});

describe("confirmScreenReady", () => {
  const AWAKE = ["mWakefulness=Awake"];
  const ASLEEP = ["mWakefulness=Asleep"];
  const LOCKED = ["mShowingLockscreen=true"];

  it("lets the capture go ahead on an awake, unlocked screen without asking", async () => {
    selectDevice();
    scriptAdb({ shell: [AWAKE, []] });
    const dialog = vi.fn();
    expect(await confirmScreenReady(dialog)).toBe(true);
    expect(dialog).not.toHaveBeenCalled();
  });

  it.each([
    ["locked and off: the lock comes first", ASLEEP, LOCKED, "Device is locked",
      "The device appears to be locked, so the screenshot would only show the lock screen. Unlock it and try again, or capture anyway."],
    ["locked", AWAKE, LOCKED, "Device is locked",
      "The device appears to be locked, so the screenshot would only show the lock screen. Unlock it and try again, or capture anyway."],
    ["off", ASLEEP, [], "Screen is off",
      "The device screen appears to be off, so the screenshot may be blank. Wake the device and try again, or capture anyway."],
  ])("warns when %s and answers the user's choice", async (_case, power, window, title, message) => {
    selectDevice();
    for (const choice of [false, true]) {
      scriptAdb({ shell: [power, window] });
      const dialog = vi.fn().mockResolvedValue(choice);
      expect(await confirmScreenReady(dialog)).toBe(choice);
      expect(dialog).toHaveBeenCalledWith({
        title, message, variant: "warning", confirmText: "Capture anyway", cancelText: "Cancel", showCancel: true,
      });
    }
  });
});

describe("takeScreenshot", () => {
  const STAMPED = `${FOLDER}/screenshot_2024-03-05T09-07-03-045Z.png`;
  const at = () => vi.spyOn(Date, "now").mockReturnValue(Date.UTC(2024, 2, 5, 9, 7, 3, 45));

  it("answers null without a device and runs nothing", async () => {
    const runs = scriptAdb();
    expect(await takeScreenshot()).toBeNull();
    expect(runs).toEqual([]);
  });

  it("captures on the device, pulls into the screenshots folder, removes the device's file", async () => {
    selectDevice();
    at();
    const runs = scriptAdb();
    expect(await takeScreenshot()).toBe(STAMPED);
    expect(runs).toEqual([
      ["device", ["shell", "'screencap'", "'-p'", TEMP]],
      ["adb", ["-t", "7", "pull", "/sdcard/tv_screenshot_tmp.png", STAMPED]],
      ["device", ["shell", "'rm'", "'-f'", TEMP]],
    ]);
    expect(shellFs.folders.has(FOLDER)).toBe(true);
  });

  it("uses the folder it is given", async () => {
    selectDevice();
    at();
    const runs = scriptAdb();
    expect(await takeScreenshot("/tmp/shots")).toBe("/tmp/shots/screenshot_2024-03-05T09-07-03-045Z.png");
    expect(runs[1][1].at(-1)).toBe("/tmp/shots/screenshot_2024-03-05T09-07-03-045Z.png");
  });

  it("stops when the capture gives no answer", async () => {
    selectDevice();
    const runs = scriptAdb({ shell: [undefined] });
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await takeScreenshot()).toBeNull();
    expect(runs).toHaveLength(1);
    expect(logged).toHaveBeenCalledWith("Screenshot capture failed");
  });

  it.each([
    ["exits non-zero", { code: 1, stdout: "", stderr: "adb: error: remote object does not exist" }],
    ["is killed", { code: null, signal: 9, stdout: "", stderr: "" }],
  ])("answers null when the pull %s, still removing the device's file", async (_case, pull) => {
    selectDevice();
    const runs = scriptAdb({ pull });
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await takeScreenshot()).toBeNull();
    expect(runs.map(([, args]) => args[0] === "shell" ? args[1] : args[2])).toEqual(["'screencap'", "pull", "'rm'"]);
    expect(logged).toHaveBeenCalledWith("Screenshot failed:", expect.any(Error));
  });

  it("answers null when adb cannot run", async () => {
    selectDevice();
    scriptAdb({ pull: new Error("spawn failed") });
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await takeScreenshot()).toBeNull();
    expect(logged).toHaveBeenCalledWith("Screenshot failed:", expect.objectContaining({ message: "spawn failed" }));
  });

  it("answers null when the folder cannot be made", async () => {
    selectDevice();
    const runs = scriptAdb();
    shellFs.refuse = (command) => (command === "mkdir" ? "permission denied" : undefined);
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await takeScreenshot()).toBeNull();
    expect(runs.some(([kind]) => kind === "adb")).toBe(false);
  });
});
