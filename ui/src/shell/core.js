// Bridge between the page and the native shell: command calls over the ipc:// scheme and events
// pushed by the shell through window.__TESSAVO_IPC__.deliver. No framework, no state outside this
// module's registry.

const root = typeof window !== 'undefined' ? window : globalThis

// The shell injects {windowLabel, os, app} before any page script runs; outside the shell (unit
// tests) a plain object stands in so the module still loads.
const ipc = root.__TESSAVO_IPC__ || (root.__TESSAVO_IPC__ = {})

/** The label of the window that holds this page ("main", "webview-debugger", ...). */
export const windowLabel = ipc.windowLabel ?? 'main'

let nextInvokeId = 1
let nextListenerId = 1
// event name -> Map(listener id -> {handler, target})
const listeners = new Map()

/**
 * Calls a command of the shell. `key` is an application command ("get_machine_id") or a
 * "plugin:<module>|<command>" key. Resolves with the command's result; rejects with the shell's
 * error (usually a string).
 */
export async function invoke(key, args) {
  const id = `${Date.now().toString(36)}-${nextInvokeId++}`
  const response = await root.fetch('ipc://localhost/' + encodeURIComponent(key), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'Tessavo-Invoke-Id': id },
    body: JSON.stringify(args ?? {}),
  })
  const text = await response.text()
  let body
  try {
    body = text.length ? JSON.parse(text) : null
  } catch {
    body = text
  }
  if (response.status === 200) return body
  throw body
}

function addListener(event, handler, target) {
  const id = nextListenerId++
  if (!listeners.has(event)) listeners.set(event, new Map())
  listeners.get(event).set(id, { handler, target: target ?? null })
  return id
}

function removeListener(event, id) {
  const forEvent = listeners.get(event)
  if (!forEvent) return
  forEvent.delete(id)
  if (forEvent.size === 0) listeners.delete(event)
}

function targetLabel(target) {
  if (target == null) return null
  if (typeof target === 'string') return target
  return target.label ?? null
}

/**
 * Listens for `event`. `options.target` (a label or {label}) limits the listener to events sent to
 * that window. Resolves with a function that stops listening.
 */
export async function listen(event, handler, options = {}) {
  const target = targetLabel(options.target)
  const id = addListener(event, handler, target)
  try {
    await invoke('plugin:event|listen', { event, target })
  } catch (error) {
    removeListener(event, id)
    throw error
  }
  let active = true
  return async () => {
    if (!active) return
    active = false
    removeListener(event, id)
    await invoke('plugin:event|unlisten', { event, target }).catch(() => {})
  }
}

/** Listens for one occurrence of `event` only. */
export async function once(event, handler, options = {}) {
  let unlisten = null
  let fired = false
  unlisten = await listen(
    event,
    (message) => {
      if (fired) return
      fired = true
      if (unlisten) unlisten()
      handler(message)
    },
    options,
  )
  if (fired) unlisten()
  return unlisten
}

/** Sends `event` to every window and to the back end's listeners. */
export function emit(event, payload) {
  return invoke('plugin:event|emit', { event, payload: payload ?? null })
}

/** Sends `event` to the window with the given label only. */
export function emitTo(label, event, payload) {
  return invoke('plugin:event|emit_to', { target: targetLabel(label), event, payload: payload ?? null })
}

/**
 * Registers a listener that lives only in this page (no listen call to the shell); used for
 * channels the shell already knows this window is interested in, such as a child process's output.
 * Returns the function that removes it.
 */
export function listenLocal(event, handler) {
  const id = addListener(event, handler, null)
  return () => removeListener(event, id)
}

// Called by the shell with a batch [[event, payload, targetLabelOrNull], ...], in order.
// Events nobody listens to are dropped; a failing handler does not stop the batch.
function deliver(batch) {
  if (!Array.isArray(batch)) return
  for (const item of batch) {
    if (!Array.isArray(item)) continue
    const [event, payload, target] = item
    const forEvent = listeners.get(event)
    if (!forEvent) continue
    for (const [id, listener] of [...forEvent]) {
      if (listener.target !== null && target != null && listener.target !== target) continue
      try {
        listener.handler({ event, payload, id })
      } catch (error) {
        console.error('[shell] event handler failed:', error)
      }
    }
  }
}

ipc.deliver = deliver

export const __internal = { deliver, listeners }
