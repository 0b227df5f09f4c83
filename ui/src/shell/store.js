// Key-value store files kept by the shell (the settings file among them).
import { invoke } from './core.js'

export class Store {
  constructor(rid, path) {
    this.rid = rid
    this.path = path
  }

  #call(command, extra) {
    return invoke(`plugin:store|${command}`, { rid: this.rid, ...extra })
  }

  /** The value stored under `key`, or undefined. */
  async get(key) {
    const [value, exists] = await this.#call('get', { key })
    return exists ? value : undefined
  }

  set(key, value) { return this.#call('set', { key, value: value ?? null }) }
  delete(key) { return this.#call('delete', { key }) }
  has(key) { return this.#call('has', { key }) }
  keys() { return this.#call('keys') }
  values() { return this.#call('values') }
  entries() { return this.#call('entries') }
  length() { return this.#call('length') }
  clear() { return this.#call('clear') }
  reset() { return this.#call('reset') }
  save() { return this.#call('save') }
  reload() { return this.#call('reload') }
  close() { return invoke('plugin:resources|close', { rid: this.rid }) }
}

/**
 * Opens (or creates in memory) the store file at `path`; a relative path lies in the
 * application's data folder. `options.autoSave` writes the file after every change.
 */
export async function load(path, options = {}) {
  const rid = await invoke('plugin:store|load', {
    path,
    autoSave: options.autoSave ?? true,
  })
  return new Store(rid, path)
}
