// Hands addresses and paths to the system's default programs.
import { invoke } from './core.js'

export function openUrl(url, openWith) {
  return invoke('plugin:opener|open_url', { url: String(url), with: openWith ?? null })
}

export function openPath(path, openWith) {
  return invoke('plugin:opener|open_path', { path, with: openWith ?? null })
}

export function revealItemInDir(path) {
  return invoke('plugin:opener|reveal_item_in_dir', { path })
}
