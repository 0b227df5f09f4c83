// Window controls of the shell, as the title bar and the window opener use them.
import { invoke, listen, windowLabel } from './core.js'

export class Window {
  constructor(label) {
    this.label = label
  }

  #call(command, extra) {
    return invoke(`plugin:window|${command}`, { label: this.label, ...extra })
  }

  minimize() { return this.#call('minimize') }
  unminimize() { return this.#call('unminimize') }
  maximize() { return this.#call('maximize') }
  unmaximize() { return this.#call('unmaximize') }
  toggleMaximize() { return this.#call('toggle_maximize') }
  internalToggleMaximize() { return this.#call('internal_toggle_maximize') }
  isMaximized() { return this.#call('is_maximized') }
  isMinimized() { return this.#call('is_minimized') }
  isDecorated() { return this.#call('is_decorated') }
  isVisible() { return this.#call('is_visible') }
  isFocused() { return this.#call('is_focused') }
  close() { return this.#call('close') }
  destroy() { return this.#call('destroy') }
  title() { return this.#call('title') }
  setTitle(value) { return this.#call('set_title', { value }) }
  startDragging() { return this.#call('start_dragging') }
  setFocus() { return this.#call('set_focus') }
  show() { return this.#call('show') }
  hide() { return this.#call('hide') }
  innerSize() { return this.#call('inner_size') }
  outerSize() { return this.#call('outer_size') }
  scaleFactor() { return this.#call('scale_factor') }

  /** Calls `handler({event, payload: {width, height}, id})` whenever this window is resized. */
  onResized(handler) {
    return listen('tessavo://resize', handler, { target: this.label })
  }

  /**
   * Runs `handler` when this window is asked to close (its Close button, the window manager, or the
   * program ending), then destroys the window. While a handler is registered the shell waits for
   * it, a few seconds at most. Resolves with a function that removes the handler.
   */
  onCloseRequested(handler) {
    return listen(
      'tessavo://close-requested',
      async () => {
        try {
          await handler()
        } catch (error) {
          console.error('[shell] close handler failed:', error)
        }
        await this.destroy().catch(() => {})
      },
      { target: this.label },
    )
  }

  /** Listens for `event` sent to this window. */
  listen(event, handler) {
    return listen(event, handler, { target: this.label })
  }
}

export function getCurrentWindow() {
  return new Window(windowLabel)
}

/** Every open window, in the order the shell created them. */
export async function getAllWindows() {
  const labels = await invoke('plugin:window|get_all_windows')
  return labels.map((label) => new Window(label))
}
