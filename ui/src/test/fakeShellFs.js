// A fake of the shell's fs plugin and save dialog, answering shell/core.js `invoke` from files kept in
// memory. Tests install it with:
//   vi.mock("@/shell/core.js", async (importOriginal) => ({
//     ...(await importOriginal()), invoke: (await import("@/test/fakeShellFs.js")).fakeShellInvoke }));
import { base64ToBytes, bytesToBase64, toBytes } from "@/shell/bytes.js";

export const shellFs = {
  files: new Map(), // path -> {bytes, mtime, birthtime}
  folders: new Set(),
  calls: [],
  saveAnswer: null, // what the save dialog answers
  refuse: () => undefined, // (command, args) -> an error text to fail that call with
};

export function resetShellFs() {
  shellFs.files = new Map();
  shellFs.folders = new Set();
  shellFs.calls = [];
  shellFs.saveAnswer = null;
  shellFs.refuse = () => undefined;
}

const parentOf = (path) => path.slice(0, Math.max(0, path.lastIndexOf("/")));

function addFolders(path) {
  for (let p = path; p && !shellFs.folders.has(p); p = parentOf(p)) shellFs.folders.add(p);
}

/** Puts a file (text or bytes) with its folders; `mtime` and `birthtime` in ms, when given. */
export function putFile(path, data, { mtime = Date.now(), birthtime = null } = {}) {
  addFolders(parentOf(path));
  shellFs.files.set(path, { bytes: toBytes(data), mtime, birthtime });
}

export const fileBytes = (path) => shellFs.files.get(path)?.bytes;
export const fileText = (path) => {
  const bytes = fileBytes(path);
  return bytes === undefined ? undefined : new TextDecoder().decode(bytes);
};

const missing = (path) => `No such file or directory (os error 2): ${path}`;

function needFolder(path) {
  if (!shellFs.folders.has(parentOf(path))) throw missing(parentOf(path));
}

function needFile(path) {
  const file = shellFs.files.get(path);
  if (!file) throw missing(path);
  return file;
}

const handlers = {
  read_file: ({ path, maxBytes }) => {
    const { bytes } = needFile(path);
    if (maxBytes != null && bytes.length > maxBytes) throw `file too large: ${path} is over the limit of ${maxBytes} bytes`;
    return bytesToBase64(bytes);
  },
  write_file: ({ path, data, append }) => {
    needFolder(path);
    const previous = append ? shellFs.files.get(path)?.bytes ?? new Uint8Array() : new Uint8Array();
    const added = base64ToBytes(data);
    const bytes = new Uint8Array(previous.length + added.length);
    bytes.set(previous);
    bytes.set(added, previous.length);
    shellFs.files.set(path, { bytes, mtime: Date.now(), birthtime: shellFs.files.get(path)?.birthtime ?? null });
    return null;
  },
  exists: ({ path }) => shellFs.files.has(path) || shellFs.folders.has(path),
  mkdir: ({ path, recursive }) => {
    if (!recursive) needFolder(path);
    addFolders(path);
    return null;
  },
  read_dir: ({ path }) => {
    if (!shellFs.folders.has(path)) throw missing(path);
    const entry = (name, isDirectory) => ({ name, isDirectory, isFile: !isDirectory, isSymlink: false });
    return [
      ...[...shellFs.folders].filter((f) => parentOf(f) === path).map((f) => entry(f.slice(path.length + 1), true)),
      ...[...shellFs.files.keys()].filter((f) => parentOf(f) === path).map((f) => entry(f.slice(path.length + 1), false)),
    ];
  },
  stat: ({ path }) => {
    if (shellFs.folders.has(path)) return { isFile: false, isDirectory: true, isSymlink: false, size: 0, mtime: null, atime: null, birthtime: null };
    const file = needFile(path);
    return { isFile: true, isDirectory: false, isSymlink: false, size: file.bytes.length, mtime: file.mtime, atime: null, birthtime: file.birthtime };
  },
  remove: ({ path }) => {
    if (!shellFs.files.delete(path)) throw missing(path);
    return null;
  },
  rename: ({ oldPath, newPath }) => {
    const file = needFile(oldPath);
    needFolder(newPath);
    shellFs.files.delete(oldPath);
    shellFs.files.set(newPath, file);
    return null;
  },
  copy_file: ({ fromPath, toPath }) => {
    const file = needFile(fromPath);
    needFolder(toPath);
    shellFs.files.set(toPath, { bytes: file.bytes.slice(), mtime: Date.now(), birthtime: null });
    return null;
  },
};

export async function fakeShellInvoke(key, args) {
  const [plugin, command] = key.replace(/^plugin:/, "").split("|");
  shellFs.calls.push({ plugin, command, args });
  const refusal = shellFs.refuse(command, args);
  if (refusal !== undefined) throw refusal;
  if (plugin === "dialog" && command === "save") return shellFs.saveAnswer;
  if (plugin === "fs" && handlers[command]) return handlers[command](args);
  throw `command ${key} not found`;
}
