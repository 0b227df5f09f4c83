// The APK library's file names: "{package}__{version}__{code}__{digest}__{time}.apk", built from the
// manifest and read back for the list.
const SEPARATOR = "__";
const APK_ENDING = /\.apk$/i;
export const DIGEST_LENGTH = 12;

// A part keeps only [A-Za-z0-9._-], so a crafted package="../x;reboot" names nothing but a file in the
// library and quotes nothing on the device. No double underscore and no underscore at either end, so
// the parts split back apart; no leading dot, so the file is neither hidden nor "..".
export function libraryPart(text, fallback) {
  const cleaned = String(text ?? "")
    .replace(/[^A-Za-z0-9._-]+/g, "_")
    .replace(/_{2,}/g, "_")
    .replace(/^[._]+/, "")
    .replace(/_+$/, "");
  return cleaned || fallback;
}

export const stemOf = (fileName) => String(fileName ?? "").replace(APK_ENDING, "");

// `info` as readApkManifestInfo answers it; `digest` the file's SHA-256 in hex, or null.
export function libraryFileName({ info, pickedName, digest, time }) {
  const parts = [
    libraryPart(info?.packageName || stemOf(pickedName), "app"),
    libraryPart(info?.versionName, "unknown"),
    libraryPart(info?.versionCode, "0"),
    libraryPart(digest?.slice(0, DIGEST_LENGTH), "nohash"),
    String(time),
  ];
  return `${parts.join(SEPARATOR)}.apk`;
}

// The mark another library file of the same bytes carries in its name.
export const digestMark = (digest) => `${SEPARATOR}${digest.slice(0, DIGEST_LENGTH)}${SEPARATOR}`;

const cleanUploadStem = (stem) => stem.replace(/\s/g, "-").replace(/\./g, "_").replace(/[<>:"/\\|?*]/g, "");

// The first free name of "upload__{time}.apk", "upload__{time}-1.apk", ...; `taken` a Set of names.
export function uploadFileName(time, taken) {
  const stem = cleanUploadStem(`upload${SEPARATOR}${time}`);
  for (let n = 0; ; n++) {
    const name = `${n === 0 ? stem : `${stem}-${n}`}.apk`;
    if (!taken.has(name)) return name;
  }
}

const two = (n) => String(n).padStart(2, "0");
const COMPACT_TIME = /^(\d{4})(\d{2})(\d{2})-(\d{2})(\d{2})(\d{2})$/;

// "20240305-090703" as a local time; null for fields out of range (month 13 would roll over).
function compactTime(part) {
  const m = COMPACT_TIME.exec(part);
  if (!m) return null;
  const [year, month, day, hours, minutes, seconds] = m.slice(1).map(Number);
  const date = new Date(year, month - 1, day, hours, minutes, seconds);
  const fits = date.getMonth() === month - 1 && date.getDate() === day && date.getHours() === hours && date.getMinutes() === minutes;
  return fits ? date : null;
}

function timeOfPart(part) {
  const date = /^\d+$/.test(part) ? new Date(Number(part)) : compactTime(part);
  if (!date || Number.isNaN(date.getTime())) return null;
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ${two(date.getHours())}:${two(date.getMinutes())}`;
}

// {name, version, versionCode, when} of a library file name; a name the program did not make keeps
// its whole stem as name.
export function parseLibraryName(fileName) {
  const stem = stemOf(fileName);
  const parts = stem.split(SEPARATOR);
  const full = parts.length >= 5;
  return {
    name: parts[0] || stem,
    version: full ? parts[1] : null,
    versionCode: full ? parts[2] : null,
    when: timeOfPart(parts.at(-1)),
  };
}
