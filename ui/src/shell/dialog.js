// Native dialogs. A file picked in open() or save() may be read and written through fs.js for the
// rest of the run.
import { invoke } from './core.js'

/**
 * Asks the user for files or a folder. `options`: {title, defaultPath, multiple, directory,
 * filters: [{name, extensions: ['apk']}]}. Resolves with a path, a list of paths (multiple) or null.
 */
export function open(options = {}) {
  return invoke('plugin:dialog|open', {
    options: {
      title: options.title ?? null,
      defaultPath: options.defaultPath ?? null,
      multiple: !!options.multiple,
      directory: !!options.directory,
      filters: options.filters ?? [],
    },
  })
}

/** Asks for a place to save. Resolves with the path or null. */
export function save(options = {}) {
  return invoke('plugin:dialog|save', {
    options: {
      title: options.title ?? null,
      defaultPath: options.defaultPath ?? null,
      filters: options.filters ?? [],
    },
  })
}

function normalise(options) {
  return typeof options === 'string' ? { title: options } : options ?? {}
}

function messageDialog(text, options, buttons) {
  const { title, kind, okLabel, cancelLabel } = normalise(options)
  return invoke('plugin:dialog|message', {
    message: String(text),
    title: title ?? null,
    kind: kind ?? 'info',
    buttons,
    okLabel: okLabel ?? null,
    cancelLabel: cancelLabel ?? null,
  })
}

/** Shows a message with one button. */
export async function message(text, options) {
  await messageDialog(text, options, 'Ok')
}

/** Yes/No question; resolves true for yes. */
export function ask(text, options) {
  return messageDialog(text, options, 'YesNo')
}

/** Ok/Cancel question; resolves true for ok. */
export function confirm(text, options) {
  return messageDialog(text, options, 'OkCancel')
}
