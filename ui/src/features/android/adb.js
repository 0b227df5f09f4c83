// The front end's adb: the command builder, the run helpers and the device operations.
// No operation throws; each logs its failure and answers an empty result.
import * as bridge from "@/app/platform/bridge.js";
import { useMainStore } from "@/app/stores/main.js";
import {
  deviceShellQuote,
  firstLineOrNull,
  isPackageName,
  localApkName,
  outputLines,
  parseApkPaths,
  parseDeviceList,
  parsePackageList,
  resolvedActivity,
  totalMemoryText,
} from "./adbParse.js";
import { hostFileNames } from "./hostFiles.js";

export { deviceShellQuote, isPackageName } from "./adbParse.js";

export const ADB_SIDECAR = "binaries/sidecar/adb";

// mDNS discovery off: it lists service entries beside devices and slows every run.
export function adbCommand(args) {
  return bridge.sidecar(ADB_SIDECAR, args, { env: { ADB_MDNS: "0" } });
}

// Runs adb to its end: {code, stdout, stderr, truncated, lines}, or undefined when it could not run.
// `truncated`: adb said more than the shell keeps of an output, and was stopped.
export async function execAdb(args) {
  let command;
  try {
    command = adbCommand(args);
  } catch (error) {
    console.error("Failed to create command", error);
    return undefined;
  }
  try {
    const { code = null, stdout = "", stderr = "", truncated = false } = (await command.execute()) ?? {};
    return { code, stdout, stderr, truncated, lines: outputLines(stdout) };
  } catch (error) {
    console.error("An error occurred while executing the command:", error);
    return undefined;
  }
}

export async function runAdb(args) {
  return (await execAdb(args))?.lines;
}

const activeTransportId = () => useMainStore().runtime.adb.activeTransportId;

export async function execOnActiveDevice(args) {
  const id = activeTransportId();
  if (!id) return undefined;
  return execAdb(["-t", String(id), ...args]);
}

export async function runOnActiveDevice(args) {
  return (await execOnActiveDevice(args))?.lines;
}

// Everything after "shell" reaches the device's sh, so every word is quoted.
const shell = (...words) => ["shell", ...words.map(deviceShellQuote)];
const exitedCleanly = (result) => result !== undefined && result.code === 0;

export async function restartAdbServer() {
  const killed = await execAdb(["kill-server"]);
  const started = await execAdb(["start-server"]);
  return exitedCleanly(killed) && exitedCleanly(started);
}

export async function getDeviceDetails(transportId) {
  try {
    const onDevice = (...words) => runAdb(["-t", String(transportId), ...shell(...words)]);
    const [release, sdk, meminfo] = await Promise.all([
      onDevice("getprop", "ro.build.version.release"),
      onDevice("getprop", "ro.build.version.sdk"),
      onDevice("cat", "/proc/meminfo"),
    ]);
    return { androidVersion: firstLineOrNull(release), totalMemory: totalMemoryText(meminfo), sdkVersion: firstLineOrNull(sdk) };
  } catch (error) {
    console.error("An error occurred while getting device details:", error);
    return { androidVersion: null, totalMemory: null, sdkVersion: null };
  }
}

export async function listAdbDevices() {
  try {
    const lines = await runAdb(["devices", "-l"]);
    if (!lines) return [];
    const devices = parseDeviceList(lines);
    await Promise.all(
      devices
        .filter((d) => d.state === "device" && d.transportId)
        .map(async (d) => Object.assign(d, await getDeviceDetails(d.transportId))),
    );
    return devices;
  } catch (error) {
    console.error("An error occurred while getting the devices list:", error);
    return [];
  }
}

const joinAddress = (address) => (typeof address === "object" && address !== null ? `${address.host}:${address.port}` : String(address));

async function runReporting(args, failureText, errorText) {
  try {
    const lines = await runAdb(args);
    if (!lines) console.error(failureText);
    return lines;
  } catch (error) {
    console.error(errorText, error);
    return undefined;
  }
}

export function adbPair(address, code) {
  return runReporting(["pair", joinAddress(address), String(code)], "Failed to pair device", "An error occurred while getting the devices list:");
}

export function adbConnect(address) {
  return runReporting(["connect", joinAddress(address)], "Failed to connect device", "An error occurred while connecting device:");
}

export function adbDisconnect(serial) {
  return runReporting(["disconnect", String(serial)], "Failed to disconnect device", "An error occurred while disconnecting device:");
}

// True once setprop ran; false without a device; undefined when adb could not run.
export async function setDeviceProp(key, value) {
  try {
    if (!activeTransportId()) return false;
    const lines = await runOnActiveDevice(shell("setprop", key, value));
    return lines === undefined ? undefined : true;
  } catch (error) {
    console.error("An error occurred while setting prop:", error);
    return undefined;
  }
}

const FIREBASE_LOG_TAGS = ["log.tag.FA", "log.tag.GAv4", "log.tag.GoogleTagManager", "log.tag.FA-SVC"];

export async function enableFirebaseLogTags() {
  for (const tag of FIREBASE_LOG_TAGS) await setDeviceProp(tag, "VERBOSE");
}

export async function setScreenTimeout(milliseconds = 300000) {
  try {
    if (!activeTransportId() || !Number.isSafeInteger(milliseconds) || milliseconds < 0) return false;
    const lines = await runOnActiveDevice(shell("settings", "put", "system", "screen_off_timeout", String(milliseconds)));
    return lines !== undefined;
  } catch (error) {
    console.error("An error occurred while setting screen timeout:", error);
    return false;
  }
}

function refusePackage(name) {
  if (isPackageName(name)) return false;
  console.error("Refused package name:", name);
  return true;
}

// true when the start ran cleanly, false when it could not, undefined when nothing was started.
export async function launchPackage(packageName) {
  try {
    if (!activeTransportId() || refusePackage(packageName)) return undefined;
    const activity = resolvedActivity(await runOnActiveDevice(shell("cmd", "package", "resolve-activity", "--brief", packageName)));
    if (!activity) {
      console.error("Failed to get default activity name.");
      return undefined;
    }
    const started = await execOnActiveDevice(shell("am", "start", "-n", activity));
    return exitedCleanly(started) && !started.lines.some((line) => line.trim().startsWith("Error"));
  } catch (error) {
    console.error("An error occurred while launching app:", error);
    return false;
  }
}

const DEBUG_APP_PROP = "debug.firebase.analytics.app";

export async function setFirebaseDebugApp(packageName) {
  try {
    if (!activeTransportId()) return undefined;
    if (refusePackage(packageName)) return false;
    const current = await runOnActiveDevice(shell("getprop", DEBUG_APP_PROP));
    if (current?.[0]?.trim() === packageName) return true;
    return (await runOnActiveDevice(shell("setprop", DEBUG_APP_PROP, packageName))) !== undefined;
  } catch (error) {
    console.error("An error occurred while setting debug switches:", error);
    return false;
  }
}

export async function listPackages() {
  try {
    if (!activeTransportId()) return undefined;
    const lines = await runOnActiveDevice(shell("pm", "list", "packages", "-3", "--show-versioncode"));
    if (!lines) {
      console.error("Failed to retrieve packages list");
      return undefined;
    }
    return parsePackageList(lines);
  } catch (error) {
    console.error("An error occurred while getting the packages list:", error);
    return undefined;
  }
}

// True only when adb exited 0 and printed "Success"; adb reports a refused uninstall on stdout too.
export async function uninstallApp(packageName) {
  try {
    if (!activeTransportId() || refusePackage(packageName)) return false;
    const result = await execOnActiveDevice(["uninstall", packageName]);
    return exitedCleanly(result) && result.lines.some((line) => line.trim() === "Success");
  } catch (error) {
    console.error("An error occurred while uninstalling app:", error);
    return false;
  }
}

export async function getApkPaths(packageName) {
  try {
    if (!activeTransportId() || refusePackage(packageName)) return [];
    return parseApkPaths(await runOnActiveDevice(shell("pm", "path", packageName)));
  } catch (error) {
    console.error("An error occurred while getting APK paths:", error);
    return [];
  }
}

// Pulls each device path into the folder; answers the local paths of the pulls that adb finished
// with exit code 0 and whose file is in the folder afterwards.
async function pullInto(packageName, folder, devicePaths) {
  const pulls = [];
  for (const devicePath of devicePaths) {
    const name = localApkName(packageName, devicePath);
    const localPath = `${folder}/${name}`;
    const result = await execOnActiveDevice(["pull", devicePath, localPath]);
    pulls.push({ name, localPath, ok: exitedCleanly(result) });
  }
  // A folder that cannot be listed proves nothing, so nothing counts.
  const present = (await hostFileNames(folder)) ?? new Set();
  return pulls.filter((pull) => pull.ok && present.has(pull.name)).map((pull) => pull.localPath);
}

export async function pullApks(packageName, folder) {
  try {
    if (!activeTransportId()) return [];
    const paths = await getApkPaths(packageName);
    if (!paths.length) {
      console.error("Could not find APK paths for package:", packageName);
      return [];
    }
    return await pullInto(packageName, folder, paths);
  } catch (error) {
    console.error("An error occurred while pulling APK:", error);
    return [];
  }
}

export async function pullBaseApk(packageName, folder) {
  try {
    if (!activeTransportId()) return null;
    const paths = await getApkPaths(packageName);
    if (!paths.length) {
      console.error("Could not find APK paths for package:", packageName);
      return null;
    }
    const base = paths.find((path) => path.endsWith("base.apk")) ?? paths[0];
    const [pulled] = await pullInto(packageName, folder, [base]);
    return pulled ?? null;
  } catch (error) {
    console.error("An error occurred while pulling base APK:", error);
    return null;
  }
}
