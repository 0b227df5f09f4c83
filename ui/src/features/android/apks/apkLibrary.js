// The APK library folder on the host: "apks" in the data folder.
import { dataPath } from "@/app/platform/dataPath.js";
import { exists, mkdir, readDir, remove, rename, stat, writeFile } from "@/shell/fs.js";
import { openPath } from "@/shell/opener.js";
import { isListedApk, libraryEntry } from "./libraryList.js";
import { digestMark, uploadFileName } from "./libraryName.js";

export const libraryFolder = () => dataPath("apks");

export async function ensureLibraryFolder() {
  const folder = await libraryFolder();
  if (!(await exists(folder))) await mkdir(folder, { recursive: true });
  return folder;
}

async function fileNames(folder) {
  return (await readDir(folder)).filter((entry) => entry.isFile).map((entry) => entry.name);
}

// Entries as parseLibraryName reads them, with their size (null when it cannot be read); none when
// the folder cannot be listed.
export async function listLibrary() {
  try {
    const folder = await libraryFolder();
    const names = (await fileNames(folder)).filter(isListedApk);
    return await Promise.all(
      names.map(async (name) => {
        const size = await stat(`${folder}/${name}`).then((info) => info.size, () => null);
        return libraryEntry(folder, name, size);
      }),
    );
  } catch (error) {
    console.debug("[apkLibrary] cannot list", error);
    return [];
  }
}

// Writes the picked bytes under a free upload name; answers the path.
export async function storeUpload(folder, bytes, time) {
  const name = uploadFileName(time, new Set(await fileNames(folder)));
  const path = `${folder}/${name}`;
  await writeFile(path, bytes);
  return path;
}

// Another library file made from the same bytes, or null.
export async function findSameApk(folder, digest, exceptPath) {
  const mark = digestMark(digest);
  const name = (await fileNames(folder)).find((n) => n.includes(mark) && `${folder}/${n}` !== exceptPath);
  return name ? `${folder}/${name}` : null;
}

// The final name; a failed rename keeps the upload name, which the list still shows.
export async function renameInLibrary(folder, path, name) {
  const target = `${folder}/${name}`;
  try {
    await rename(path, target);
    return target;
  } catch (error) {
    console.error("[apkLibrary] rename failed", error);
    return path;
  }
}

export async function removeQuietly(path) {
  try {
    await remove(path);
  } catch (error) {
    console.debug("[apkLibrary] remove failed", path, error);
  }
}

export const deleteLibraryFile = (path) => remove(path);

export async function openLibraryFolder() {
  await openPath(await ensureLibraryFolder());
}
