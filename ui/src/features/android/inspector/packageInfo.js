// What the device and the app's base APK tell about a package, for the APK Inspector.
import * as bridge from "@/app/platform/bridge.js";
import { dataPath } from "@/app/platform/dataPath.js";
import { useMainStore } from "@/app/stores/main.js";
import { deviceShellQuote, execOnActiveDevice, isPackageName, pullBaseApk, runOnActiveDevice } from "@/features/android/adb.js";
import { mkdir } from "@/shell/fs.js";
import { removeQuietly } from "@/features/android/apks/apkLibrary.js";
import { parsePackageDump } from "./packageDump.js";

// Every word after "shell" reaches the device's sh; the code path comes from the device itself.
const shell = (...words) => ["shell", ...words.map(deviceShellQuote)];

export function apkSizeText(statLines) {
  const first = statLines?.[0]?.trim();
  return first && /^\d+$/.test(first) ? `${(Number(first) / 1048576).toFixed(2)} MB` : null;
}

// The details record, or null without a device, for a refused name, or when the dump is empty. A
// dump past what the shell keeps of an output is not parsed: the record then only says so.
export async function getPackageInfo(packageName) {
  try {
    if (!useMainStore().runtime.adb.activeTransportId) return null;
    if (!isPackageName(packageName)) {
      console.error("Refused package name:", packageName);
      return null;
    }
    const dump = await execOnActiveDevice(shell("dumpsys", "package", packageName));
    if (dump?.truncated) {
      console.error("The package dump is too large to read:", packageName);
      return { packageName, dumpTooLarge: true };
    }
    const lines = dump?.lines;
    if (!lines?.length) return null;
    const info = parsePackageDump(lines.join("\n"), packageName);
    const sizeLines = info.apkPath ? await runOnActiveDevice(shell("stat", "-c", "%s", `${info.apkPath}/base.apk`)) : null;
    return { ...info, apkSize: apkSizeText(sizeLines) };
  } catch (error) {
    console.error("An error occurred while getting package info:", error);
    return null;
  }
}

const failureText = (error) => (typeof error === "string" ? error : error?.message) || String(error);

// The manifest text of the app's base APK. The pulled copy is removed whether or not it decoded, so
// "temp_apk" keeps nothing; a failure throws an Error with the text to show.
export async function extractManifest(packageName) {
  const folder = await dataPath("temp_apk");
  await mkdir(folder, { recursive: true });
  const pulled = await pullBaseApk(packageName, folder);
  if (!pulled) throw new Error("Failed to pull APK from device");
  try {
    const text = await bridge.invoke("extract_manifest_from_apk", { apkPath: pulled });
    if (typeof text !== "string") throw new Error("The manifest could not be read");
    return text;
  } catch (error) {
    throw new Error(failureText(error), { cause: error });
  } finally {
    await removeQuietly(pulled);
  }
}
