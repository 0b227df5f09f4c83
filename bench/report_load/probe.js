// Injected into the page: notes when each hit's proxy-request event reaches the page and when its
// row enters the DOM. Hits are told apart by their event name, bench_hit_NNNNN.
const ipc = window.__TESSAVO_IPC__;
const bench = (window.__bench = { origin: performance.timeOrigin, arrived: {}, handled: {}, drawn: {}, painted: {}, batches: 0, handlerMs: 0, unreadable: 0 });
const HIT = /bench_hit_(\d{5})/;

function hitIds(payload) {
  const ids = [];
  try {
    for (const bundle of payload._payload.bundles) {
      for (const event of bundle.events) {
        const match = HIT.exec(event.name);
        if (match) ids.push(match[1]);
      }
    }
  } catch (error) {
    bench.unreadable += 1;
  }
  return ids;
}

const original = ipc.deliver;
ipc.deliver = (batch) => {
  const start = performance.now();
  const ids = [];
  if (Array.isArray(batch)) {
    for (const item of batch) {
      if (Array.isArray(item) && item[0] === "proxy-request") ids.push(...hitIds(item[1]));
    }
  }
  for (const id of ids) if (!(id in bench.arrived)) bench.arrived[id] = start;
  try {
    return original.call(ipc, batch);
  } finally {
    // The page's own listeners run inside deliver; what is left until the row shows is rendering.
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

// A timer chain that notes how late each tick runs: long gaps mean the page's thread was busy
// (script, style, layout), not waiting for events. Ends by itself after three minutes.
bench.ticks = 0;
bench.lateMs = [];
const TICK_MS = 20;
const heartbeatEnd = performance.now() + 180000;
let expected = performance.now() + TICK_MS;
function tick() {
  const now = performance.now();
  bench.ticks += 1;
  if (now - expected > 50) bench.lateMs.push([Math.round(expected), Math.round(now - expected)]);
  expected = now + TICK_MS;
  if (now < heartbeatEnd && !bench.stopped) setTimeout(tick, TICK_MS);
}
setTimeout(tick, TICK_MS);
