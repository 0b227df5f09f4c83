import { afterEach, describe, expect, it, vi } from 'vitest'
import { base64ToBytes, bytesToBase64 } from './bytes.js'
import { readFile, writeFile } from './fs.js'
import { fetch as shellFetch } from './http.js'
import { Command } from './shell.js'
import { load } from './store.js'
import { createWebviewWindow } from './webview.js'
import { Window } from './window.js'

function fakeShell(answer) {
  const calls = []
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url, init) => {
      const key = decodeURIComponent(url.slice('ipc://localhost/'.length))
      const args = JSON.parse(init.body)
      calls.push([key, args])
      const [status, body] = await answer(key, args)
      return { status, text: async () => JSON.stringify(body ?? null) }
    }),
  )
  return calls
}

afterEach(() => vi.unstubAllGlobals())

describe('bytes', () => {
  it('round-trips every byte value', () => {
    const all = Uint8Array.from({ length: 256 }, (_, i) => i)
    expect(base64ToBytes(bytesToBase64(all))).toEqual(all)
    expect(bytesToBase64(new TextEncoder().encode('ab'))).toBe('YWI=')
  })
})

describe('fs', () => {
  it('sends bytes as Base64 and reads them back as a Uint8Array', async () => {
    const calls = fakeShell((key) => [200, key === 'plugin:fs|read_file' ? 'AAH/' : null])
    await writeFile('/d/a.bin', new Uint8Array([0, 1, 255]))
    expect(calls[0]).toEqual(['plugin:fs|write_file', { path: '/d/a.bin', data: 'AAH/', append: false, create: true, baseDir: null }])
    expect(await readFile('/d/a.bin')).toEqual(new Uint8Array([0, 1, 255]))
  })
})

describe('store', () => {
  it('tells a stored null from a missing key', async () => {
    fakeShell((key, args) => {
      if (key === 'plugin:store|load') return [200, 7]
      if (key === 'plugin:store|get') return [200, args.key === 'present' ? [null, true] : [null, false]]
      return [200, null]
    })
    const store = await load('settings.json')
    expect(store.rid).toBe(7)
    expect(await store.get('present')).toBeNull()
    expect(await store.get('absent')).toBeUndefined()
  })
})

describe('http', () => {
  it('fetches through the shell and builds a response', async () => {
    const calls = fakeShell((key) => {
      if (key === 'plugin:http|fetch') return [200, 3]
      if (key === 'plugin:http|fetch_send')
        return [200, { status: 200, statusText: 'OK', url: 'http://localhost:9222/json', headers: [['content-type', 'application/json']], rid: 3 }]
      return [200, bytesToBase64(new TextEncoder().encode('{"a":1}'))]
    })
    const response = await shellFetch('http://localhost:9222/json', { connectTimeout: 500, headers: { Accept: 'x' } })
    expect(response.ok).toBe(true)
    expect(await response.json()).toEqual({ a: 1 })
    expect(response.headers.get('content-type')).toBe('application/json')
    expect(calls[0][1].clientConfig).toMatchObject({ method: 'GET', connectTimeout: 500, headers: [['Accept', 'x']] })
  })

  it('an abort cancels the request and rejects with AbortError', async () => {
    let releaseSend
    const calls = fakeShell((key) => {
      if (key === 'plugin:http|fetch') return [200, 4]
      if (key === 'plugin:http|fetch_send') return new Promise((resolve) => (releaseSend = () => resolve([400, 'request canceled'])))
      return [200, null]
    })
    const controller = new AbortController()
    const pending = shellFetch('http://localhost:1/slow', { signal: controller.signal })
    await vi.waitFor(() => expect(releaseSend).toBeTypeOf('function'))
    controller.abort()
    releaseSend()
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' })
    expect(calls.some(([key, args]) => key === 'plugin:http|fetch_cancel' && args.rid === 4)).toBe(true)

    const aborted = new AbortController()
    aborted.abort()
    await expect(shellFetch('http://localhost:1/', { signal: aborted.signal })).rejects.toMatchObject({ name: 'AbortError' })
  })
})

describe('shell', () => {
  it('routes a spawned child output to its command until it closes', async () => {
    const calls = fakeShell((key) => [200, key === 'plugin:shell|spawn' ? 4242 : null])
    const command = Command.sidecar('binaries/sidecar/adb', ['logcat'], { env: { ADB_TRACE: '' } })
    const lines = []
    const closed = []
    command.stdout.on('data', (line) => lines.push(['out', line]))
    command.stderr.on('data', (line) => lines.push(['err', line]))
    command.on('close', (status) => closed.push(status))
    const child = await command.spawn()
    expect(child.pid).toBe(4242)
    const [key, args] = calls[0]
    expect(key).toBe('plugin:shell|spawn')
    expect(args).toMatchObject({ program: 'binaries/sidecar/adb', args: ['logcat'], options: { sidecar: true, env: { ADB_TRACE: '' } } })
    const event = `tessavo://shell/${args.channel}`
    window.__TESSAVO_IPC__.deliver([
      [event, { event: 'Stdout', payload: 'one' }, 'main'],
      [event, { event: 'Stderr', payload: 'two' }, 'main'],
      [event, { event: 'Terminated', payload: { code: 0, signal: null } }, 'main'],
      [event, { event: 'Stdout', payload: 'late' }, 'main'],
    ])
    expect(lines).toEqual([['out', 'one'], ['err', 'two']])
    expect(closed).toEqual([{ code: 0, signal: null }])
    await child.write('hi')
    expect(calls.at(-1)).toEqual(['plugin:shell|stdin_write', { pid: 4242, buffer: 'aGk=' }])
  })
})

describe('webview', () => {
  it('creates a window and reports a refusal', async () => {
    const calls = fakeShell((key, args) => (args.options?.label === 'taken' ? [400, 'a window with label `taken` already exists'] : [200, null]))
    const win = await createWebviewWindow('webview-debugger', { url: '/?transportId=1', width: 1200, height: 800, minWidth: 1200, center: true, decorations: false, ignored: 1 })
    expect(win.label).toBe('webview-debugger')
    expect(calls[0]).toEqual([
      'plugin:webview|create_webview_window',
      { options: { label: 'webview-debugger', url: '/?transportId=1', width: 1200, height: 800, minWidth: 1200, center: true, decorations: false } },
    ])
    await expect(createWebviewWindow('taken', {})).rejects.toMatch('already exists')
  })
})

describe('window', () => {
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0))
  const requestClose = () => window.__TESSAVO_IPC__.deliver([['tessavo://close-requested', null, 'webview-debugger']])

  it('destroys its window only once the close handler has finished', async () => {
    const calls = fakeShell(() => [200, null])
    let finish
    const ran = vi.fn(() => new Promise((resolve) => { finish = resolve }))
    const stop = await new Window('webview-debugger').onCloseRequested(ran)
    expect(calls).toEqual([['plugin:event|listen', { event: 'tessavo://close-requested', target: 'webview-debugger' }]])
    requestClose()
    await settle()
    expect(ran).toHaveBeenCalledTimes(1)
    expect(calls.map(([key]) => key)).not.toContain('plugin:window|destroy')
    finish()
    await settle()
    expect(calls.at(-1)).toEqual(['plugin:window|destroy', { label: 'webview-debugger' }])
    await stop()
  })

  it('destroys its window when the close handler fails', async () => {
    const calls = fakeShell(() => [200, null])
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const stop = await new Window('webview-debugger').onCloseRequested(async () => { throw new Error('adb is gone') })
    requestClose()
    await settle()
    expect(calls.at(-1)).toEqual(['plugin:window|destroy', { label: 'webview-debugger' }])
    await stop()
  })
})
