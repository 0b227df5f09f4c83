// Windows the front end opens at run time (the web view debugger window, ...).
import { invoke, windowLabel } from './core.js'
import { Window } from './window.js'

// Options the shell understands; anything else is left out of the call.
const OPTION_NAMES = [
  'url', 'title', 'width', 'height', 'minWidth', 'minHeight', 'x', 'y', 'center', 'decorations',
  'resizable', 'focus', 'visible', 'transparent', 'alwaysOnTop', 'maximized',
]

export class WebviewWindow extends Window {
  /**
   * With `options`, asks the shell to create the window; `created` settles when it exists.
   * Listeners for "tessavo://created" and "tessavo://error" may be added with once().
   */
  constructor(label, options) {
    super(label)
    this.#handlers = { 'tessavo://created': [], 'tessavo://error': [] }
    if (options === undefined) {
      this.created = Promise.resolve(this)
      return
    }
    const picked = { label }
    for (const name of OPTION_NAMES) if (options[name] !== undefined) picked[name] = options[name]
    this.created = invoke('plugin:webview|create_webview_window', { options: picked }).then(
      () => {
        this.#fire('tessavo://created', null)
        return this
      },
      (error) => {
        this.#fire('tessavo://error', error)
        throw error
      },
    )
    // Callers that only use once() must not see an unhandled rejection.
    this.created.catch(() => {})
  }

  #handlers

  #fire(event, payload) {
    for (const handler of this.#handlers[event]) handler({ event, payload, id: 0 })
    this.#handlers[event] = []
  }

  /** Window-creation notices: "tessavo://created" or "tessavo://error"; resolves an unlisten function. */
  async once(event, handler) {
    if (!(event in this.#handlers)) throw new Error(`unknown window event ${event}`)
    this.#handlers[event].push(handler)
    return () => {
      this.#handlers[event] = this.#handlers[event].filter((h) => h !== handler)
    }
  }

  static async getByLabel(label) {
    return getByLabel(label)
  }

  static getCurrent() {
    return new WebviewWindow(windowLabel)
  }
}

/** Creates a window and resolves once the shell has made it; rejects with the shell's error. */
export function createWebviewWindow(label, options = {}) {
  return new WebviewWindow(label, options).created
}

/** The open window with this label, or null. */
export async function getByLabel(label) {
  const labels = await invoke('plugin:window|get_all_windows')
  return labels.includes(label) ? new WebviewWindow(label) : null
}
