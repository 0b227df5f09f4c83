// What the APK Library modal shows of its files: names, state against the device, size, order.
import { parseLibraryName } from "./libraryName.js";

// A few outside parties' apps are listed under neutral names.
const DISPLAY_ALIASES = {
  "com.android.chrome": "Web browser",
  "com.google.android.youtube": "Video player",
  "com.whatsapp": "Messenger",
};
export const displayName = (name) => DISPLAY_ALIASES[name] ?? name;

export const isListedApk = (fileName) => /\.apk$/i.test(fileName) && !fileName.startsWith(".");

export function libraryEntry(folder, fileName, size) {
  return { path: `${folder}/${fileName}`, fileName, ...parseLibraryName(fileName), size: size ?? null };
}

// "installed" when the device has this package at this version code, "other" at another, else "none".
export function entryState(entry, devicePackages) {
  const installed = (devicePackages ?? []).find((p) => p.name === entry.name);
  if (!installed) return { state: "none", installedVersionCode: null };
  const code = String(installed.versionCode ?? "");
  if (entry.versionCode != null && String(entry.versionCode) === code) return { state: "installed", installedVersionCode: code };
  return { state: "other", installedVersionCode: code };
}

export function formatSize(size) {
  if (size == null) return "—";
  if (size < 1024) return `${size} B`;
  if (size < 1024 * 1024) return `${Math.floor(size / 1024)} KB`;
  return `${(size / 1024 / 1024).toFixed(1)} MB`;
}

// Newest first by the shown time; entries without one last.
export function sortEntries(entries) {
  return [...entries].sort((a, b) => {
    if (a.when === b.when) return 0;
    if (a.when === null) return 1;
    if (b.when === null) return -1;
    return a.when < b.when ? 1 : -1;
  });
}

export function filterEntries(entries, search) {
  const needle = String(search ?? "").trim().toLowerCase();
  if (!needle) return entries;
  const has = (text) => text != null && String(text).toLowerCase().includes(needle);
  return entries.filter((e) => has(e.name) || has(displayName(e.name)) || has(e.version));
}

export function versionText(entry) {
  const version = entry.version ?? "—";
  return entry.versionCode != null ? `${version} (${entry.versionCode})` : version;
}
