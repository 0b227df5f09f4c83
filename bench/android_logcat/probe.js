// Injected into the page: notes when the logcat line that closes each bundle reaches the page (the
// sidecar child's output, delivered by the shell) and when each event's row enters the DOM. Events are
// told apart by their name, bench_hit_NNNNN. Also notes how long the gaps between painted frames get.
const ipc = window.__TESSAVO_IPC__;
const bench = (window.__bench = {
  origin: performance.timeOrigin, arrived: {}, handled: {}, drawn: {}, painted: {},
  batches: 0, lines: 0, handlerMs: 0, frames: 0, frameGaps: [], lateMs: [],
});
const HIT = /bench_hit_(\d{5})/;
const MESSAGE = /^\S+\s+\S+\s+\d+\s+\d+\s+[A-Z]\s+\S+?\s*: (.*)$/;

// Follows the bundle blocks as the page's reader does: a bundle closes when its braces balance.
let depth = 0;
let pending = [];
function closedBundle(line) {
  const match = MESSAGE.exec(line);
  if (!match) return null;
  const message = match[1].trim();
  if (message === "bundle {") {
    depth = 1;
    pending = [];
    return null;
  }
  if (depth === 0) return null;
  const hit = HIT.exec(message);
  if (hit) pending.push(hit[1]);
  if (message.endsWith("{")) depth += 1;
  if (message.startsWith("}")) depth -= 1;
  return depth === 0 ? pending : null;
}

const asText = (data) => (typeof data === "string" ? data : new TextDecoder().decode(new Uint8Array(data)));

const original = ipc.deliver;
ipc.deliver = (batch) => {
  const start = performance.now();
  const ids = [];
  if (Array.isArray(batch)) {
    for (const item of batch) {
      if (!Array.isArray(item) || !String(item[0]).startsWith("tessavo://shell/") || item[1]?.event !== "Stdout") continue;
      bench.lines += 1;
      const closed = closedBundle(asText(item[1].payload));
      if (closed) ids.push(...closed);
    }
  }
  for (const id of ids) if (!(id in bench.arrived)) bench.arrived[id] = start;
  try {
    return original.call(ipc, batch);
  } finally {
    // The reader files the hit inside deliver; what is left until the row shows is rendering.
    const end = performance.now();
    bench.batches += 1;
    bench.handlerMs += end - start;
    for (const id of ids) if (!(id in bench.handled)) bench.handled[id] = end;
  }
};

new MutationObserver((records) => {
  const now = performance.now();
  const fresh = [];
  for (const record of records) {
    for (const node of record.addedNodes) {
      if (node.nodeType !== 1) continue;
      const rows = node.classList.contains("hit-row") ? [node] : node.querySelectorAll(".hit-row");
      for (const row of rows) {
        const match = HIT.exec(row.textContent);
        if (match && !(match[1] in bench.drawn)) {
          bench.drawn[match[1]] = now;
          fresh.push(match[1]);
        }
      }
    }
  }
  if (fresh.length) {
    requestAnimationFrame(() => {
      const painted = performance.now();
      for (const id of fresh) bench.painted[id] = painted;
    });
  }
}).observe(document.body, { childList: true, subtree: true });

// Both chains end by themselves after five minutes or when the bench sets `stopped`.
const END = performance.now() + 300000;

// Frame gaps: a window that keeps painting runs this every ~16 ms; a long gap is a frozen window.
let lastFrame = performance.now();
function frame(now) {
  bench.frames += 1;
  if (now - lastFrame > 50) bench.frameGaps.push([Math.round(lastFrame), Math.round(now - lastFrame)]);
  lastFrame = now;
  if (now < END && !bench.stopped) requestAnimationFrame(frame);
}
requestAnimationFrame(frame);

// Timer lateness: long gaps mean the page's thread was busy (script, style, layout).
const TICK_MS = 20;
let expected = performance.now() + TICK_MS;
function tick() {
  const now = performance.now();
  if (now - expected > 50) bench.lateMs.push([Math.round(expected), Math.round(now - expected)]);
  expected = now + TICK_MS;
  if (now < END && !bench.stopped) setTimeout(tick, TICK_MS);
}
setTimeout(tick, TICK_MS);
