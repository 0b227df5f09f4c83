// The host folders the Android tools write into: the folder picker and a look at what a folder holds.
import { open } from "@/shell/dialog.js";
import { readDir } from "@/shell/fs.js";

// One folder path, or null when the user picked nothing.
export async function pickFolder(title) {
  const answer = await open({ directory: true, multiple: false, title });
  const path = Array.isArray(answer) ? answer[0] : answer;
  return typeof path === "string" && path !== "" ? path : null;
}

// The names of the files in a folder, or null when the folder cannot be read.
export async function hostFileNames(folder) {
  try {
    const entries = await readDir(folder);
    return new Set(entries.filter((entry) => entry.isFile).map((entry) => entry.name));
  } catch (error) {
    console.debug("[adb] cannot list folder", folder, error);
    return null;
  }
}
