// Well-known folders and path helpers answered by the shell.
import { invoke } from './core.js'

/** Base folders understood by resolveDirectory and by the baseDir option of fs.js. */
export const BaseDirectory = Object.freeze({
  AppConfig: 'AppConfig',
  AppData: 'AppData',
  AppLocalData: 'AppLocalData',
  AppCache: 'AppCache',
  AppLog: 'AppLog',
  Data: 'Data',
  LocalData: 'LocalData',
  Config: 'Config',
  Cache: 'Cache',
  Home: 'Home',
  Download: 'Download',
  Picture: 'Picture',
  Document: 'Document',
  Temp: 'Temp',
  Resource: 'Resource',
})

export function resolveDirectory(directory, path) {
  return invoke('plugin:path|resolve_directory', { directory, path: path ?? null })
}

export const appConfigDir = () => resolveDirectory(BaseDirectory.AppConfig)
export const appDataDir = () => resolveDirectory(BaseDirectory.AppData)
export const appLocalDataDir = () => resolveDirectory(BaseDirectory.AppLocalData)
export const appCacheDir = () => resolveDirectory(BaseDirectory.AppCache)
export const appLogDir = () => resolveDirectory(BaseDirectory.AppLog)
export const dataDir = () => resolveDirectory(BaseDirectory.Data)
export const localDataDir = () => resolveDirectory(BaseDirectory.LocalData)
export const configDir = () => resolveDirectory(BaseDirectory.Config)
export const cacheDir = () => resolveDirectory(BaseDirectory.Cache)
export const homeDir = () => resolveDirectory(BaseDirectory.Home)
export const downloadDir = () => resolveDirectory(BaseDirectory.Download)
export const pictureDir = () => resolveDirectory(BaseDirectory.Picture)
export const documentDir = () => resolveDirectory(BaseDirectory.Document)
export const tempDir = () => resolveDirectory(BaseDirectory.Temp)
export const resourceDir = () => resolveDirectory(BaseDirectory.Resource)

export const sep = () => '/'
export const delimiter = () => ':'

export function join(...paths) {
  return invoke('plugin:path|join', { paths })
}
export function normalize(path) {
  return invoke('plugin:path|normalize', { path })
}
export function resolve(...paths) {
  return invoke('plugin:path|resolve', { paths })
}
export function basename(path, ext) {
  return invoke('plugin:path|basename', { path, ext: ext ?? null })
}
export function dirname(path) {
  return invoke('plugin:path|dirname', { path })
}
export function extname(path) {
  return invoke('plugin:path|extname', { path })
}
export function isAbsolute(path) {
  return invoke('plugin:path|is_absolute', { path })
}
