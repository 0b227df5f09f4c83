// The app page's list: what is shown, what can be picked, and how old the list is.
import { listPackages } from "@/features/android/adb.js";

export function filterPackages(packages, search) {
  const needle = String(search ?? "").toLowerCase();
  return (packages ?? []).filter((p) => String(p.name ?? "").toLowerCase().includes(needle));
}

// A package without a version code is listed but not debuggable.
export const canSelectPackage = (pkg) => Boolean(pkg?.name) && Boolean(pkg?.versionCode);

export function relativeAge(then, now) {
  const seconds = Math.max(0, Math.floor((now - then) / 1000));
  if (seconds < 60) return "just now";
  const units = [["day", 86400], ["hour", 3600], ["minute", 60]];
  const [unit, size] = units.find(([, s]) => seconds >= s);
  const count = Math.floor(seconds / size);
  return `${count} ${unit}${count === 1 ? "" : "s"} ago`;
}

// Keeps a device's list only when adb gave one, so a failed listing is retried on the next visit.
export async function refreshPackages(main) {
  const id = main.runtime.adb.activeTransportId;
  if (!id) return;
  const packages = await listPackages();
  if (packages?.length) main.runtime.adb.packagesByDevice[id] = { packages, lastUpdated: Date.now() };
}
