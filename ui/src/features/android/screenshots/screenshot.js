// Capturing the selected device's screen, and checking first that the screen shows something.
import { adbCommand, deviceShellQuote, runOnActiveDevice } from "@/features/android/adb.js";
import { useMainStore } from "@/app/stores/main.js";
import { mkdir } from "@/shell/fs.js";
import { captureFileName } from "./screenshotIndex.js";
import { screenshotsFolder } from "./screenshotFiles.js";

export const DEVICE_TEMP_FILE = "/sdcard/tv_screenshot_tmp.png";

// Every word after "shell" is parsed again by the device's sh.
const deviceShell = (...words) => ["shell", ...words.map((w) => deviceShellQuote(w))];

/** The host path of a new capture of the selected device's screen, or null. */
export async function takeScreenshot(folder) {
  const main = useMainStore();
  const transportId = main.runtime.adb.activeTransportId;
  if (!main.activeDevice || transportId == null) return null;
  try {
    const target = folder || (await screenshotsFolder());
    if (!target) return null;
    const file = `${target}/${captureFileName(Date.now())}`;

    const captured = await runOnActiveDevice(deviceShell("screencap", "-p", DEVICE_TEMP_FILE));
    if (captured === undefined) {
      console.error("Screenshot capture failed");
      return null;
    }
    await mkdir(target, { recursive: true });
    const pull = await adbCommand(["-t", String(transportId), "pull", DEVICE_TEMP_FILE, file]).execute();
    await runOnActiveDevice(deviceShell("rm", "-f", DEVICE_TEMP_FILE));
    if (pull.code !== 0) {
      console.error("Screenshot failed:", new Error(`adb pull exited with ${pull.code}: ${pull.stderr || pull.stdout || ""}`.trim()));
      return null;
    }
    return file;
  } catch (error) {
    console.error("Screenshot failed:", error);
    return null;
  }
}

const AWAKE = /mWakefulness=Awake|Display Power:\s*state=ON/i;
const LOCKED = /mDreamingLockscreen=true|mShowingLockscreen=true|mIsShowing=true/i;

/** The screen state read from the texts of "dumpsys power" and "dumpsys window". */
export function screenStateFrom(powerText, windowText) {
  return { screenOn: AWAKE.test(powerText), locked: LOCKED.test(windowText) };
}

const ASSUMED_READY = Object.freeze({ screenOn: true, locked: false });

export async function getScreenState() {
  if (!useMainStore().activeDevice) return { ...ASSUMED_READY };
  try {
    const power = await runOnActiveDevice(deviceShell("dumpsys", "power"));
    const window = await runOnActiveDevice(deviceShell("dumpsys", "window"));
    if (power === undefined || window === undefined) throw new Error("adb gave no answer");
    return screenStateFrom(power.join("\n"), window.join("\n"));
  } catch (error) {
    console.error("An error occurred while reading screen state:", error);
    return { ...ASSUMED_READY };
  }
}

const WARNINGS = {
  locked: {
    title: "Device is locked",
    message:
      "The device appears to be locked, so the screenshot would only show the lock screen. Unlock it and try again, or capture anyway.",
  },
  off: {
    title: "Screen is off",
    message:
      "The device screen appears to be off, so the screenshot may be blank. Wake the device and try again, or capture anyway.",
  },
};

/** True when the capture may go ahead: the screen is ready or the user chose to capture anyway. */
export async function confirmScreenReady(openDialog) {
  const { screenOn, locked } = await getScreenState();
  if (screenOn && !locked) return true;
  const warning = locked ? WARNINGS.locked : WARNINGS.off;
  const confirmed = await openDialog({
    ...warning,
    variant: "warning",
    confirmText: "Capture anyway",
    cancelText: "Cancel",
    showCancel: true,
  });
  return confirmed === true;
}
