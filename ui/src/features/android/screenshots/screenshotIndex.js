// Names, index records and paging of the screenshots folder. The index ("index.jsonl") holds one
// JSON record per line; the folder's PNG files are the truth it can be rebuilt from.

export const INDEX_FILE = "index.jsonl";
export const THUMBS_FOLDER = "thumbs";
export const PAGE_SIZE = 24;

const PNG_ENDING = /\.png$/i;
const STAMP_NAME = /^screenshot_(\d{4})-(\d{2})-(\d{2})T(\d{2})-(\d{2})-(\d{2})-(\d{3})Z\.png$/;

/** The capture time as ISO 8601 UTC with ":" and "." made file-name safe. */
export function captureStamp(ms) {
  return new Date(ms).toISOString().replace(/[:.]/g, "-");
}

export function captureFileName(ms) {
  return `screenshot_${captureStamp(ms)}.png`;
}

/** The time written into a capture's own name, or null for any other name. */
export function captureTimeFromName(file) {
  const m = STAMP_NAME.exec(file);
  if (!m) return null;
  const [year, month, day, hours, minutes, seconds, millis] = m.slice(1).map(Number);
  const ms = Date.UTC(year, month - 1, day, hours, minutes, seconds, millis);
  return Number.isNaN(ms) ? null : ms;
}

export function thumbnailFileName(file) {
  return file.replace(PNG_ENDING, ".jpg");
}

export const isPngName = (name) => PNG_ENDING.test(name);

// The index is read back into file paths and deletions: only plain names inside the folder count.
export function isPlainFileName(name) {
  return typeof name === "string" && name !== "" && name !== "." && name !== ".." && !/[/\\]/.test(name);
}

/** The record of a new capture; the member order is the file format. */
export function indexRecord({ file, capturedAt, width, height, size, device, packageName }) {
  return {
    file,
    capturedAt,
    width,
    height,
    size,
    package: packageName ?? null,
    device: device?.model ?? null,
    androidVersion: device?.androidVersion ?? null,
    apiLevel: device?.sdkVersion ?? null,
    comment: "",
  };
}

/** The records of an index text, one per file; a later line for the same file wins. */
export function parseIndex(text) {
  const byFile = new Map();
  for (const line of String(text ?? "").split("\n")) {
    if (line.trim() === "") continue;
    let record;
    try {
      record = JSON.parse(line);
    } catch {
      continue;
    }
    if (record === null || typeof record !== "object" || Array.isArray(record)) continue;
    if (!isPlainFileName(record.file)) continue;
    byFile.set(record.file, record);
  }
  return [...byFile.values()];
}

export function serializeIndex(records) {
  return records.map((record) => `${JSON.stringify(record)}\n`).join("");
}

const timeOf = (date) => {
  const ms = date instanceof Date ? date.getTime() : null;
  return Number.isFinite(ms) ? ms : null;
};

/** Index records for the PNG files of a listing: [{name, birthtime, mtime}], times as Date or null. */
export function rebuildRecords(files) {
  return files
    .filter((f) => isPngName(f.name) && isPlainFileName(f.name))
    .map((f) => ({ file: f.name, capturedAt: timeOf(f.birthtime) ?? timeOf(f.mtime) ?? 0 }));
}

const capturedAtOf = (record) => (Number.isFinite(record.capturedAt) ? record.capturedAt : 0);

export function sortNewestFirst(records) {
  return [...records].sort((a, b) => capturedAtOf(b) - capturedAtOf(a));
}

export function pageCount(total, size = PAGE_SIZE) {
  return Math.max(1, Math.ceil(total / size));
}

/** The page number (from 1) moved inside 1..pageCount. */
export function clampPage(page, total, size = PAGE_SIZE) {
  return Math.min(Math.max(1, Math.trunc(page) || 1), pageCount(total, size));
}

export function pageOf(records, page, size = PAGE_SIZE) {
  const start = (clampPage(page, records.length, size) - 1) * size;
  return records.slice(start, start + size);
}
