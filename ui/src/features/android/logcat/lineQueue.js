// Hands lines to a handler as they come. The lines that arrive within one turn of the page share a
// time budget; what is left when it is spent waits for later turns, so a burst of output does not
// keep the window from painting while it drains. Order is kept, and a quiet stream is handled at once.
export const SLICE_MS = 30;

// The next frame, so that each slice of a backlog is followed by one drawing of the page; a window
// that draws no frames (minimised) still drains, more slowly.
function nextFrame(fn) {
  let ran = false;
  const run = () => {
    if (ran) return;
    ran = true;
    fn();
  };
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(run);
  setTimeout(run, 100);
}

export function createLineQueue(
  handle,
  {
    now = () => performance.now(),
    later = nextFrame,
    endOfTurn = (fn) => queueMicrotask(fn),
    sliceMs = SLICE_MS,
  } = {},
) {
  let queue = [];
  let head = 0;
  let scheduled = false;
  let closed = false;
  let inTurn = false;
  let turnStarted = 0;

  function schedule() {
    if (scheduled) return;
    scheduled = true;
    later(drain);
  }

  function drain() {
    scheduled = false;
    if (closed) return;
    const started = now();
    while (head < queue.length) {
      handle(queue[head]);
      head += 1;
      if (closed) return;
      if (head < queue.length && now() - started > sliceMs) {
        schedule();
        return;
      }
    }
    queue = [];
    head = 0;
  }

  return {
    push(line) {
      if (closed) return;
      if (!inTurn) {
        inTurn = true;
        turnStarted = now();
        endOfTurn(() => {
          inTurn = false;
        });
      }
      if (!scheduled && head === queue.length && now() - turnStarted <= sliceMs) {
        handle(line);
        return;
      }
      queue.push(line);
      schedule();
    },
    // Drops what is still queued; later lines are ignored.
    close() {
      closed = true;
      queue = [];
      head = 0;
    },
    pending: () => queue.length - head,
  };
}
