// The screenshots folder on disk: captures, their thumbnails and the index.
import { dataPath } from "@/app/platform/dataPath.js";
import { bytesToBase64 } from "@/shell/bytes.js";
import { exists, mkdir, readDir, readFile, remove, stat, writeFile } from "@/shell/fs.js";
import { MAX_CAPTURE_BYTES, captureImageProblem, captureSizeProblem } from "./captureLimits.js";
import {
  INDEX_FILE,
  THUMBS_FOLDER,
  parseIndex,
  rebuildRecords,
  serializeIndex,
  thumbnailFileName,
} from "./screenshotIndex.js";

/** "<data folder>/screenshots", or null when the data folder cannot be found. */
export async function screenshotsFolder() {
  let base;
  try {
    base = await dataPath();
  } catch {
    return null;
  }
  if (!base) return null;
  return `${base.replace(/[/\\]+$/, "")}/screenshots`;
}

/** {folder, name} of a path written with "/" or "\". */
export function splitPath(path) {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return { folder: path.slice(0, cut), name: path.slice(cut + 1) };
}

export const capturePath = (folder, file) => `${folder}/${file}`;
export const thumbnailPath = (folder, file) => `${folder}/${THUMBS_FOLDER}/${thumbnailFileName(file)}`;
const indexPath = (folder) => `${folder}/${INDEX_FILE}`;

/** A capture the limits keep from being read or decoded; its message says why, for the user. */
export class CaptureRefused extends Error {}

/**
 * A capture's bytes, read only when the file is within the size limit (asked first, and enforced by
 * the read should the file grow meanwhile), answered only when its PNG header is within the pixel
 * limits. Throws CaptureRefused, or the read's own error.
 */
export async function readCapture(path) {
  const tooLarge = captureSizeProblem((await stat(path)).size);
  if (tooLarge) throw new CaptureRefused(tooLarge);
  const bytes = await readFile(path, { maxBytes: MAX_CAPTURE_BYTES });
  const problem = captureImageProblem(bytes);
  if (problem) throw new CaptureRefused(problem);
  return bytes;
}

export const dataAddress = (bytes, type) => `data:${type};base64,${bytesToBase64(bytes)}`;

/** The index's records; none when it is missing or unreadable. */
export async function readIndex(folder) {
  try {
    return parseIndex(new TextDecoder().decode(await readFile(indexPath(folder))));
  } catch {
    return [];
  }
}

export function writeIndex(folder, records) {
  return writeFile(indexPath(folder), serializeIndex(records));
}

export function appendIndexRecord(folder, record) {
  return writeFile(indexPath(folder), serializeIndex([record]), { append: true });
}

/** Records from the folder's PNG files, written as the new index. */
export async function rebuildIndex(folder) {
  let entries;
  try {
    entries = await readDir(folder);
  } catch {
    return [];
  }
  const files = [];
  for (const entry of entries) {
    if (entry.isDirectory) continue;
    try {
      const info = await stat(capturePath(folder, entry.name));
      files.push({ name: entry.name, birthtime: info.birthtime, mtime: info.mtime });
    } catch {
      files.push({ name: entry.name, birthtime: null, mtime: null });
    }
  }
  const records = rebuildRecords(files);
  try {
    await writeIndex(folder, records);
  } catch (error) {
    console.error("[ScreenshotModal] index rebuild failed", error);
  }
  return records;
}

/** The gallery's records: the index, else (when it holds none) the rebuilt one. */
export async function loadRecords(folder) {
  const records = await readIndex(folder);
  return records.length ? records : rebuildIndex(folder);
}

export async function writeThumbnail(folder, file, jpegBytes) {
  await mkdir(`${folder}/${THUMBS_FOLDER}`, { recursive: true });
  await writeFile(thumbnailPath(folder, file), jpegBytes);
}

/** A tile's picture: the thumbnail, else the full capture, else null. */
export async function tileImage(folder, file) {
  try {
    return dataAddress(await readFile(thumbnailPath(folder, file)), "image/jpeg");
  } catch {
    // No thumbnail: the capture itself will do.
  }
  try {
    return dataAddress(await readCapture(capturePath(folder, file)), "image/png");
  } catch {
    return null;
  }
}

/**
 * Deletes a capture and its thumbnail and writes the index of the records left. A capture already
 * gone from the folder only leaves the index.
 */
export async function deleteCapture(folder, file, records) {
  const capture = capturePath(folder, file);
  if (await exists(capture)) await remove(capture);
  const thumb = thumbnailPath(folder, file);
  if (await exists(thumb)) await remove(thumb);
  const left = records.filter((r) => r.file !== file);
  await writeIndex(folder, left);
  return left;
}
