// HTTP requests made by the shell for the page (the capability allows plain HTTP to localhost and
// 127.0.0.1 only). Supports `init.signal` (AbortController) and `init.connectTimeout` (ms).
import { invoke } from './core.js'
import { base64ToBytes, bytesToBase64, toBytes } from './bytes.js'

function abortError() {
  return typeof DOMException === 'function'
    ? new DOMException('The request was aborted', 'AbortError')
    : Object.assign(new Error('The request was aborted'), { name: 'AbortError' })
}

function headerPairs(headers) {
  if (!headers) return []
  if (Array.isArray(headers)) return headers.map(([k, v]) => [String(k), String(v)])
  if (typeof headers.forEach === 'function' && typeof headers.get === 'function') {
    const pairs = []
    headers.forEach((value, key) => pairs.push([key, value]))
    return pairs
  }
  return Object.entries(headers).map(([k, v]) => [k, String(v)])
}

function makeHeaders(pairs) {
  if (typeof Headers === 'function') {
    const headers = new Headers()
    for (const [k, v] of pairs) headers.append(k, v)
    return headers
  }
  const map = new Map()
  for (const [k, v] of pairs) map.set(k.toLowerCase(), v)
  return map
}

class ShellResponse {
  constructor(meta, bytes) {
    this.status = meta.status
    this.statusText = meta.statusText ?? ''
    this.url = meta.url
    this.ok = meta.status >= 200 && meta.status < 300
    this.headers = makeHeaders(meta.headers ?? [])
    this.#bytes = bytes
    this.bodyUsed = false
  }

  #bytes

  async arrayBuffer() {
    this.bodyUsed = true
    return this.#bytes.buffer.slice(this.#bytes.byteOffset, this.#bytes.byteOffset + this.#bytes.byteLength)
  }
  async bytes() {
    this.bodyUsed = true
    return this.#bytes
  }
  async text() {
    this.bodyUsed = true
    return new TextDecoder().decode(this.#bytes)
  }
  async json() {
    return JSON.parse(await this.text())
  }
}

export async function fetch(input, init = {}) {
  const signal = init.signal
  if (signal?.aborted) throw abortError()
  const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url
  const body = init.body == null ? null : bytesToBase64(toBytes(init.body))
  const rid = await invoke('plugin:http|fetch', {
    clientConfig: {
      method: (init.method ?? 'GET').toUpperCase(),
      url: String(url),
      headers: headerPairs(init.headers),
      data: body,
      connectTimeout: init.connectTimeout ?? null,
      maxRedirections: init.maxRedirections ?? null,
    },
  })

  let aborted = false
  const onAbort = () => {
    aborted = true
    invoke('plugin:http|fetch_cancel', { rid }).catch(() => {})
  }
  signal?.addEventListener('abort', onAbort, { once: true })
  try {
    if (signal?.aborted) onAbort()
    if (aborted) throw abortError()
    const meta = await invoke('plugin:http|fetch_send', { rid })
    if (aborted) throw abortError()
    const bytes = base64ToBytes(await invoke('plugin:http|fetch_read_body', { rid: meta.rid }))
    if (aborted) throw abortError()
    return new ShellResponse(meta, bytes)
  } catch (error) {
    if (aborted) throw abortError()
    throw error
  } finally {
    signal?.removeEventListener('abort', onAbort)
  }
}
