// The application's identity, injected by the shell into every page.
const info = () => (typeof window !== 'undefined' ? window : globalThis).__TESSAVO_IPC__?.app ?? {}

export async function getName() {
  return info().name ?? ''
}
export async function getVersion() {
  return info().version ?? ''
}
export async function getIdentifier() {
  return info().identifier ?? ''
}
