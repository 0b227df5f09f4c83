// One shared list of toasts for the whole page.
import { reactive } from "vue";

const toasts = reactive([]);
const timers = new Map();
let nextId = 1;

function startTimer(id, duration) {
  clearTimeout(timers.get(id)?.timeout);
  timers.delete(id);
  if (duration > 0) {
    timers.set(id, {
      timeout: setTimeout(() => closeToast(id), duration),
      remaining: duration,
      startedAt: Date.now(),
      paused: false,
    });
  }
}

export function showToast(message, options = {}) {
  const loading = options.loading ?? false;
  const duration = options.duration ?? (loading ? 0 : 3000);
  const accent = options.accent ?? "neutral";
  const actions = options.actions ?? [];
  const existing = options.id !== undefined ? toasts.find((t) => t.id === options.id) : undefined;
  if (existing) {
    Object.assign(existing, { message, accent, loading, duration, actions });
    if (options.onClose) existing.onClose = options.onClose;
    startTimer(existing.id, duration);
    return existing.id;
  }
  const id = nextId++;
  toasts.push({ id, message, accent, duration, loading, actions, onClose: options.onClose });
  startTimer(id, duration);
  return id;
}

export function closeToast(id) {
  const index = toasts.findIndex((t) => t.id === id);
  if (index === -1) return;
  const [toast] = toasts.splice(index, 1);
  clearTimeout(timers.get(id)?.timeout);
  timers.delete(id);
  toast.onClose?.(id);
}

export function pauseToast(id) {
  const timer = timers.get(id);
  if (!timer || timer.paused) return;
  clearTimeout(timer.timeout);
  timer.remaining -= Date.now() - timer.startedAt;
  timer.paused = true;
}

export function resumeToast(id) {
  const timer = timers.get(id);
  if (!timer || !timer.paused || timer.remaining <= 0) return;
  timer.paused = false;
  timer.startedAt = Date.now();
  timer.timeout = setTimeout(() => closeToast(id), timer.remaining);
}

const waitUntil = (start, minDuration) => {
  const left = start + minDuration - Date.now();
  return left > 0 ? new Promise((resolve) => setTimeout(resolve, left)) : Promise.resolve();
};

export async function toastPromise(promise, options = {}) {
  const id = showToast(options.loading ?? "", { loading: true });
  const start = Date.now();
  const minDuration = options.minDuration ?? 0;
  try {
    const result = await promise;
    await waitUntil(start, minDuration);
    const message = typeof options.success === "function" ? options.success(result) : options.success;
    showToast(message ?? "", { id, accent: "success" });
    return result;
  } catch (error) {
    await waitUntil(start, minDuration);
    const message = typeof options.error === "function" ? options.error(error) : options.error ?? "Something went wrong";
    showToast(message, { id, accent: "danger" });
    throw error;
  }
}

export function useToast() {
  return { toasts, showToast, closeToast, toastPromise, pauseToast, resumeToast };
}
