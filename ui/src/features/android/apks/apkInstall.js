// Installing an APK from the host, copying it to the device for a manual install, and what the back end
// reads from an APK file. Each answers a result record instead of throwing.
import * as bridge from "@/app/platform/bridge.js";
import { useMainStore } from "@/app/stores/main.js";
import { deviceShellQuote, execAdb } from "@/features/android/adb.js";
import { manifestInfo } from "./manifestInfo.js";

export const DEVICE_APK_FOLDER = "/sdcard/Download/zorv";
const NO_DEVICE = "No device connected.";
const UNKNOWN = "Unknown error.";

const activeTransportId = () => useMainStore().runtime.adb.activeTransportId;
const shell = (...words) => ["shell", ...words.map(deviceShellQuote)];
const errorText = (error) => (typeof error === "string" ? error : error?.message) || UNKNOWN;

// Runs adb for the device and logs what went and what came back; undefined when adb could not run.
async function run(prefix, id, args) {
  const full = ["-t", String(id), ...args];
  console.log(prefix, full.join(" "));
  const result = await execAdb(full);
  console.log(prefix, "exit", result?.code, result?.stdout?.trim(), result?.stderr?.trim());
  return result;
}

// Success is adb's line "Success" itself: an older adb's push-install progress line names the file,
// whose package or path may hold the word. The refusal of an already installed package comes on
// standard output from that older install, on standard error from a newer one.
export async function installApk(path, { replace = false, downgrade = false } = {}) {
  try {
    const id = activeTransportId();
    if (!id) return { success: false, error: NO_DEVICE };
    const args = ["-t", String(id), "install", ...(replace ? ["-r"] : []), ...(downgrade ? ["-d"] : []), path];
    console.log("[installApk] adb", args.join(" "));
    const result = await execAdb(args);
    if (!result) return { success: false, error: UNKNOWN };
    const stderr = result.stderr.trim();
    console.log("[installApk] exit", result.code, result.lines, stderr);
    if (result.lines.some((line) => line.trim().toLowerCase() === "success")) return { success: true };
    if (/INSTALL_FAILED_ALREADY_EXISTS/i.test(`${stderr}\n${result.stdout}`)) return { success: false, alreadyExists: true };
    return { success: false, error: stderr || result.lines.join("\n") || UNKNOWN };
  } catch (error) {
    return { success: false, error: errorText(error) };
  }
}

// The device file keeps the host file's name, cut to [A-Za-z0-9._-].
export function remoteApkPath(hostPath) {
  const segment = String(hostPath).split(/[/\\]/).pop().replace(/[^A-Za-z0-9._-]/g, "_");
  return `${DEVICE_APK_FOLDER}/${segment && !/^\.+$/.test(segment) ? segment : "app.apk"}`;
}

export async function pushApkToDevice(hostPath) {
  try {
    const id = activeTransportId();
    if (!id) return { success: false, error: NO_DEVICE };
    const remotePath = remoteApkPath(hostPath);
    const prefix = "[pushApkToDevice]";
    await run(prefix, id, shell("mkdir", "-p", DEVICE_APK_FOLDER));
    const pushed = await run(prefix, id, ["push", hostPath, remotePath]);
    if (pushed?.code !== 0) return { success: false, error: pushed?.stderr.trim() || "Failed to copy the APK to the device." };
    // The media scan makes the file show in the device's file manager.
    await run(prefix, id, shell("ls", "-l", remotePath));
    await run(prefix, id, shell("am", "broadcast", "-a", "android.intent.action.MEDIA_SCANNER_SCAN_FILE", "-d", `file://${remotePath}`));
    return { success: true, remotePath };
  } catch (error) {
    return { success: false, error: errorText(error) };
  }
}

const FOLDER_REFUSALS = /error|exception|unable to resolve|permission denial/i;

export function documentAddress(devicePath) {
  const inStorage = String(devicePath).replace(/^\/(?:sdcard|storage\/emulated\/0)\//, "");
  return `content://com.android.externalstorage.documents/document/primary:${inStorage}`;
}

export async function openDeviceFolder(devicePath) {
  try {
    const id = activeTransportId();
    if (!id) return { success: false, error: NO_DEVICE };
    const args = shell("am", "start", "-a", "android.intent.action.VIEW", "-d", documentAddress(devicePath), "-t", "vnd.android.document/directory");
    const result = await run("[openDeviceFolder]", id, args);
    const output = `${result?.stdout ?? ""}\n${result?.stderr ?? ""}`.trim();
    if (result?.code !== 0 || FOLDER_REFUSALS.test(output)) return { success: false, error: output || "Could not open the folder on the device." };
    return { success: true };
  } catch (error) {
    return { success: false, error: errorText(error) };
  }
}

// The file's SHA-256 in lower-case hex, or null.
export async function apkChecksum(path) {
  try {
    const digest = await bridge.invoke("checksum_apk", { apkPath: path });
    return typeof digest === "string" && /^[0-9a-f]{64}$/.test(digest) ? digest : null;
  } catch (error) {
    console.debug("[apkChecksum] failed", error);
    return null;
  }
}

export async function readApkManifestInfo(path) {
  try {
    return manifestInfo(await bridge.invoke("extract_manifest_from_apk", { apkPath: path }));
  } catch (error) {
    console.debug("[readApkManifestInfo] failed", error);
    return { packageName: null, versionName: null, versionCode: null };
  }
}
