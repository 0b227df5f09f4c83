// Reading adb's answers, and the texts that go back to adb or the device's shell.

// Output lines without blank ones; kept untrimmed, as adb printed them.
export function outputLines(text) {
  return String(text ?? "")
    .split(/\r?\n/)
    .filter((line) => line.trim() !== "");
}

// `adb shell` joins its arguments with blanks and hands them to the device's sh: each one goes
// in single quotes, an embedded quote as '\''.
export function deviceShellQuote(value) {
  return `'${String(value).replaceAll("'", "'\\''")}'`;
}

const PACKAGE_NAME = /^[A-Za-z0-9._]+$/;
export const isPackageName = (name) => typeof name === "string" && PACKAGE_NAME.test(name);

// mDNS service entries that adb lists beside the devices.
const SERVICE_MARKS = ["_adb-tls-", "._tcp", "adb-tls"];

function field(line, name) {
  const match = new RegExp(`(?:^|\\s)${name}:(\\S+)`).exec(line);
  return match ? match[1] : null;
}

// The records of `adb devices -l`, details still unknown.
export function parseDeviceList(lines) {
  const headerAt = lines.findIndex((line) => line.startsWith("List of devices attached"));
  const body = lines.slice(headerAt === -1 ? 1 : headerAt + 1);
  return body
    .filter((line) => !SERVICE_MARKS.some((mark) => line.includes(mark)))
    .map((line) => {
      const [serial = null, state = null] = line.trim().split(/\s+/);
      return {
        serial,
        state,
        product: field(line, "product"),
        model: field(line, "model"),
        device: field(line, "device"),
        transportId: field(line, "transport_id"),
        androidVersion: null,
        totalMemory: null,
        sdkVersion: null,
      };
    })
    .filter((record) => record.serial !== null && !record.serial.includes("._") && !record.serial.includes("_adb"));
}

export function firstLineOrNull(lines) {
  const first = lines?.[0]?.trim();
  return first ? first : null;
}

// Whole gigabytes, rounded up, from /proc/meminfo.
export function totalMemoryText(lines) {
  const line = (lines ?? []).find((l) => l.includes("MemTotal"));
  const match = line && /MemTotal:\s*(\d+)\s*kB/.exec(line);
  if (!match) return null;
  return `${Math.ceil(Number(match[1]) / 1024 / 1024)} GB`;
}

// `pm list packages --show-versioncode` lines: "package:NAME versionCode:CODE".
export function parsePackageList(lines) {
  return lines
    .filter((line) => line.trim().startsWith("package:"))
    .map((line) => {
      const [name, code] = line.split(" versionCode:");
      return { name: name.replace("package:", "").trim(), versionCode: (code ?? "").trim() };
    })
    .filter((record) => record.name !== "");
}

// `pm path` lines: "package:/data/app/.../base.apk".
export function parseApkPaths(lines) {
  return (lines ?? [])
    .filter((line) => line.startsWith("package:"))
    .map((line) => line.slice("package:".length).trim())
    .filter((path) => path.startsWith("/"));
}

// The host file name for a pulled APK: package, "_", the device file name with anything but
// letters, digits, dot, dash and underscore replaced, so a device path cannot steer the host path.
export function localApkName(packageName, devicePath) {
  const segment = devicePath.split("/").pop() || "base.apk";
  return `${packageName}_${segment.replace(/[^A-Za-z0-9._-]/g, "_")}`;
}

// A component name as `cmd package resolve-activity --brief` prints it: "package/class".
export function resolvedActivity(lines) {
  const last = lines?.at(-1)?.trim();
  return last && /^[A-Za-z0-9._]+\/[A-Za-z0-9._$]+$/.test(last) ? last : null;
}
