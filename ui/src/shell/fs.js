// File access through the shell, limited to the folders the capability allows (and files the user
// picked in a dialog). `options.baseDir` (see BaseDirectory in path.js) makes `path` relative to it.
import { invoke } from './core.js'
import { base64ToBytes, bytesToBase64, toBytes } from './bytes.js'

export { BaseDirectory } from './path.js'

function call(command, args, options) {
  return invoke(`plugin:fs|${command}`, { ...args, baseDir: options?.baseDir ?? null })
}

/** The file's bytes as a Uint8Array; with `options.maxBytes` a larger file is refused unread. */
export async function readFile(path, options) {
  return base64ToBytes(await call('read_file', { path, maxBytes: options?.maxBytes ?? null }, options))
}

export function readTextFile(path, options) {
  return call('read_text_file', { path }, options)
}

/** Writes bytes (Uint8Array, ArrayBuffer or array of numbers); `options.append` adds to the end. */
export function writeFile(path, data, options) {
  return call(
    'write_file',
    { path, data: bytesToBase64(toBytes(data)), append: !!options?.append, create: options?.create ?? true },
    options,
  )
}

export function writeTextFile(path, text, options) {
  return call(
    'write_text_file',
    { path, data: String(text), append: !!options?.append, create: options?.create ?? true },
    options,
  )
}

export function exists(path, options) {
  return call('exists', { path }, options)
}

export function mkdir(path, options) {
  return call('mkdir', { path, recursive: !!options?.recursive }, options)
}

/** Entries {name, isDirectory, isFile, isSymlink} of a folder. */
export function readDir(path, options) {
  return call('read_dir', { path }, options)
}

export function remove(path, options) {
  return call('remove', { path, recursive: !!options?.recursive }, options)
}

export function rename(oldPath, newPath, options) {
  return invoke('plugin:fs|rename', {
    oldPath,
    newPath,
    oldPathBaseDir: options?.oldPathBaseDir ?? null,
    newPathBaseDir: options?.newPathBaseDir ?? null,
  })
}

function toFileInfo(info) {
  const date = (ms) => (ms == null ? null : new Date(ms))
  return { ...info, mtime: date(info.mtime), atime: date(info.atime), birthtime: date(info.birthtime) }
}

/** {isFile, isDirectory, isSymlink, size, mtime, atime, birthtime, readonly, mode}; follows links. */
export async function stat(path, options) {
  return toFileInfo(await call('stat', { path }, options))
}

/** Like stat, without following a final symbolic link. */
export async function lstat(path, options) {
  return toFileInfo(await call('lstat', { path }, options))
}

export function copyFile(fromPath, toPath, options) {
  return invoke('plugin:fs|copy_file', {
    fromPath,
    toPath,
    fromPathBaseDir: options?.fromPathBaseDir ?? null,
    toPathBaseDir: options?.toPathBaseDir ?? null,
  })
}
