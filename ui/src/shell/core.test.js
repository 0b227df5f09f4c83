import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { __internal, emit, emitTo, invoke, listen, once } from './core.js'

// A fake shell behind fetch: records calls and answers with a status and a JSON body.
function fakeShell(answer = () => [200, null]) {
  const calls = []
  const fetch = vi.fn(async (url, init) => {
    const key = decodeURIComponent(url.slice('ipc://localhost/'.length))
    const args = JSON.parse(init.body)
    calls.push({ url, key, args, init })
    const [status, body] = answer(key, args)
    return { status, text: async () => (body === undefined ? '' : JSON.stringify(body)) }
  })
  vi.stubGlobal('fetch', fetch)
  return calls
}

const deliver = (batch) => window.__TESSAVO_IPC__.deliver(batch)

describe('invoke', () => {
  afterEach(() => vi.unstubAllGlobals())

  it('posts the key and arguments as the contract says', async () => {
    const calls = fakeShell(() => [200, { ok: 1 }])
    await expect(invoke('plugin:store|load', { path: 'a.json' })).resolves.toEqual({ ok: 1 })
    expect(calls[0].url).toBe('ipc://localhost/plugin%3Astore%7Cload')
    expect(calls[0].init.method).toBe('POST')
    expect(calls[0].init.headers['Content-Type']).toBe('application/json')
    expect(calls[0].init.headers['Tessavo-Invoke-Id']).toMatch(/.+/)
    expect(calls[0].args).toEqual({ path: 'a.json' })
    await invoke('get_debug_mode')
    expect(calls[1].args).toEqual({})
    expect(calls[0].init.headers['Tessavo-Invoke-Id']).not.toBe(calls[1].init.headers['Tessavo-Invoke-Id'])
  })

  it.each([
    [400, 'invalid args `path` for command `load`: invalid type'],
    [403, 'calls are only accepted from the application own pages'],
    [404, 'command nope not found'],
  ])('rejects with the parsed body of a %i answer', async (status, text) => {
    fakeShell(() => [status, text])
    await expect(invoke('nope')).rejects.toBe(text)
  })

  it('resolves null for an empty 200 body and rejects with raw text that is not JSON', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => ({ status: 200, text: async () => '' })))
    await expect(invoke('x')).resolves.toBeNull()
    vi.stubGlobal('fetch', vi.fn(async () => ({ status: 500, text: async () => 'boom' })))
    await expect(invoke('x')).rejects.toBe('boom')
  })
})

describe('events', () => {
  let calls
  beforeEach(() => {
    calls = fakeShell(() => [200, 1])
  })
  afterEach(() => vi.unstubAllGlobals())

  it('delivers batches in order to the listeners of each event', async () => {
    const seen = []
    const stopA = await listen('a', (e) => seen.push(['a', e.payload, typeof e.id]))
    await listen('b', (e) => seen.push(['b', e.payload]))
    expect(calls.map((c) => [c.key, c.args])).toEqual([
      ['plugin:event|listen', { event: 'a', target: null }],
      ['plugin:event|listen', { event: 'b', target: null }],
    ])
    deliver([['a', 1, null], ['b', 2, null], ['unheard', 3, null], ['a', 4, 'main']])
    expect(seen).toEqual([['a', 1, 'number'], ['b', 2], ['a', 4, 'number']])
    await stopA()
    await stopA()
    expect(calls.filter((c) => c.key === 'plugin:event|unlisten')).toHaveLength(1)
    deliver([['a', 5, null]])
    expect(seen).toHaveLength(3)
  })

  it('drops events nobody listens to and survives malformed batches and failing handlers', async () => {
    expect(() => deliver([['nobody', 1, null]])).not.toThrow()
    expect(() => deliver('not a batch')).not.toThrow()
    expect(() => deliver([null, 'x'])).not.toThrow()
    const seen = []
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    await listen('c', () => {
      throw new Error('handler failed')
    })
    await listen('c', (e) => seen.push(e.payload))
    deliver([['c', 'after the failure', null]])
    expect(seen).toEqual(['after the failure'])
    expect(error).toHaveBeenCalled()
  })

  it('a listener for one window ignores events sent to another', async () => {
    const seen = []
    await listen('resize', (e) => seen.push(e.payload), { target: 'main' })
    deliver([['resize', 1, 'main'], ['resize', 2, 'webview-debugger'], ['resize', 3, null]])
    expect(seen).toEqual([1, 3])
  })

  it('once stops after the first event', async () => {
    const seen = []
    await once('d', (e) => seen.push(e.payload))
    deliver([['d', 1, null], ['d', 2, null]])
    expect(seen).toEqual([1])
    await Promise.resolve()
    expect(calls.some((c) => c.key === 'plugin:event|unlisten' && c.args.event === 'd')).toBe(true)
  })

  it('a refused listen leaves no local listener', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => ({ status: 400, text: async () => '"not allowed"' })))
    await expect(listen('e', () => {})).rejects.toBe('not allowed')
    expect(__internal.listeners.has('e')).toBe(false)
  })

  it('emit and emitTo name the event, payload and target', async () => {
    await emit('ping', { n: 1 })
    await emitTo('webview-debugger', 'ping')
    await emitTo({ label: 'main' }, 'ping', 2)
    expect(calls.map((c) => [c.key, c.args])).toEqual([
      ['plugin:event|emit', { event: 'ping', payload: { n: 1 } }],
      ['plugin:event|emit_to', { target: 'webview-debugger', event: 'ping', payload: null }],
      ['plugin:event|emit_to', { target: 'main', event: 'ping', payload: 2 }],
    ])
  })
})
