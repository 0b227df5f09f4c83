// Facts about the host system; the shell injects them into every page, so these answer at once.
const info = () => (typeof window !== 'undefined' ? window : globalThis).__TESSAVO_IPC__?.os ?? {}

/** "linux", "windows", "macos", ... */
export const platform = () => info().platform ?? ''
/** "x86_64", "aarch64", ... */
export const arch = () => info().arch ?? ''
/** "unix" or "windows". */
export const family = () => info().family ?? ''
export const version = () => info().version ?? ''
/** "linux", "windows", "macos", ... */
export const type = () => info().type ?? ''
/** Line end: "\n" or "\r\n". */
export const eol = () => info().eol ?? '\n'
/** "" on Linux, "exe" on Windows. */
export const exeExtension = () => info().exe_extension ?? ''
/** A BCP-47 tag such as "en-US", or null. */
export const locale = () => info().locale ?? null
export const hostname = () => info().hostname ?? null
