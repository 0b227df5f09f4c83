// Child processes started by the shell; only the adb sidecar ("binaries/sidecar/adb") is allowed.
import { invoke, listenLocal } from './core.js'
import { bytesToBase64, toBytes } from './bytes.js'

export class EventEmitter {
  #handlers = new Map()

  on(event, handler) {
    if (!this.#handlers.has(event)) this.#handlers.set(event, [])
    this.#handlers.get(event).push({ handler, once: false })
    return this
  }
  addListener(event, handler) {
    return this.on(event, handler)
  }
  once(event, handler) {
    this.on(event, handler)
    this.#handlers.get(event).at(-1).once = true
    return this
  }
  off(event, handler) {
    const list = this.#handlers.get(event)
    if (list) this.#handlers.set(event, list.filter((entry) => entry.handler !== handler))
    return this
  }
  removeListener(event, handler) {
    return this.off(event, handler)
  }
  removeAllListeners(event) {
    if (event === undefined) this.#handlers.clear()
    else this.#handlers.delete(event)
    return this
  }
  emit(event, ...args) {
    const list = this.#handlers.get(event)
    if (!list || list.length === 0) return false
    this.#handlers.set(event, list.filter((entry) => !entry.once))
    for (const entry of list) entry.handler(...args)
    return true
  }
  listenerCount(event) {
    return this.#handlers.get(event)?.length ?? 0
  }
}

export class Child {
  constructor(pid) {
    this.pid = pid
  }

  /** Writes text or bytes to the child's standard input. */
  write(data) {
    return invoke('plugin:shell|stdin_write', { pid: this.pid, buffer: bytesToBase64(toBytes(data)) })
  }

  kill() {
    return invoke('plugin:shell|kill', { cmd: 'killChild', pid: this.pid })
  }
}

let nextChannel = 1

export class Command extends EventEmitter {
  constructor(program, args = [], options = {}) {
    super()
    this.program = program
    this.args = typeof args === 'string' ? [args] : [...args]
    this.options = options
    this.stdout = new EventEmitter()
    this.stderr = new EventEmitter()
  }

  /** A command that runs a sidecar shipped beside the program. */
  static sidecar(program, args = [], options = {}) {
    return new Command(program, args, { ...options, sidecar: true })
  }

  /** A command for a program by name (the capability refuses any but the sidecar). */
  static create(program, args = [], options = {}) {
    return new Command(program, args, options)
  }

  #callOptions() {
    return {
      sidecar: !!this.options.sidecar,
      env: this.options.env ?? null,
      cwd: this.options.cwd ?? null,
    }
  }

  /**
   * Runs to the end; resolves {code, signal, stdout, stderr, truncated}. The shell keeps a bounded
   * part of each output: past it the child is stopped and `truncated` is true.
   */
  execute() {
    return invoke('plugin:shell|execute', {
      program: this.program,
      args: this.args,
      options: this.#callOptions(),
    })
  }

  /**
   * Starts the child. Its output arrives as "data" on stdout/stderr (one line each, without the
   * line end); "close" gets {code, signal}; "error" a message.
   */
  async spawn() {
    const channel = `${Date.now().toString(36)}-${nextChannel++}`
    const stop = listenLocal(`tessavo://shell/${channel}`, ({ payload }) => {
      switch (payload?.event) {
        case 'Stdout':
          this.stdout.emit('data', payload.payload)
          break
        case 'Stderr':
          this.stderr.emit('data', payload.payload)
          break
        case 'Error':
          this.emit('error', payload.payload)
          break
        case 'Terminated':
          stop()
          this.emit('close', payload.payload)
          break
      }
    })
    try {
      const pid = await invoke('plugin:shell|spawn', {
        program: this.program,
        args: this.args,
        options: this.#callOptions(),
        channel,
      })
      return new Child(pid)
    } catch (error) {
      stop()
      throw error
    }
  }
}
