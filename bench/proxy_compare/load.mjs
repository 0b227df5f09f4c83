// Load client for the proxy comparison: drives one scenario for a fixed time, directly against the
// upstream or through an HTTP proxy (CONNECT for TLS), and prints one JSON line with the request
// count, requests per second and latency percentiles in milliseconds.
//   node load.mjs --scenario plain|h1|h2|handshake --upstream HOST:PORT [--proxy HOST:PORT]
//                 --ca FILE [--seconds S] [--workers W] [--conns C] [--streams N] [--interval-ms MS]
//   node load.mjs --scenario idle-tcp|idle-tls --proxy HOST:PORT --ca FILE --conns C --upstream HOST:PORT
//     opens C connections, prints "ready" and holds them for --seconds (or until killed).
// When a proxy is given, only the proxy's CA is trusted, so a connection that is not intercepted
// fails instead of being counted. Each request of the load scenarios asks for
// /bench?c=SEQUENCE&n=INDEX: one sequence per connection (per stream slot for HTTP/2) whose requests
// go one after the other, numbered from 0, so that a proxy's captured entries can be checked for
// losses and order (check_entries.mjs). --interval-ms paces each sequence (a pause after every
// answer) for a steady load instead of the most the proxy takes.
import fs from 'node:fs';
import http2 from 'node:http2';
import net from 'node:net';
import tls from 'node:tls';
import { Worker, isMainThread, parentPort, threadId, workerData } from 'node:worker_threads';

const kPath = '/bench';
let sequencesOpened = 0;

// The paths of one sequence, in order.
function sequencePaths() {
  const sequence = `${process.pid}.${threadId}.${sequencesOpened++}`;
  let index = 0;
  return () => `${kPath}?c=${sequence}&n=${index++}`;
}
const kStepTimeoutMs = 5000;

function parseArgs(argv) {
  const args = { seconds: 3, workers: 1, conns: 1, streams: 1, 'interval-ms': 0 };
  for (let i = 0; i + 1 < argv.length; i += 2) args[argv[i].replace(/^--/, '')] = argv[i + 1];
  for (const key of ['seconds', 'workers', 'conns', 'streams', 'interval-ms']) args[key] = Number(args[key]);
  return args;
}

function splitHostPort(text) {
  const colon = text.lastIndexOf(':');
  return { host: text.slice(0, colon), port: Number(text.slice(colon + 1)) };
}

function withTimeout(promise, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} timed out`)), kStepTimeoutMs);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

function tcpConnect({ host, port }) {
  return withTimeout(
    new Promise((resolve, reject) => {
      const socket = net.connect({ host, port, noDelay: true });
      socket.once('connect', () => {
        socket.off('error', reject);
        resolve(socket);
      });
      socket.once('error', reject);
    }),
    'connect',
  );
}

// Asks the proxy for a tunnel to `authority`; resolves with the socket once the proxy answers 200.
async function connectThrough(proxy, authority) {
  const socket = await tcpConnect(proxy);
  socket.write(`CONNECT ${authority} HTTP/1.1\r\nHost: ${authority}\r\n\r\n`);
  return withTimeout(
    new Promise((resolve, reject) => {
      let head = Buffer.alloc(0);
      const onData = (chunk) => {
        head = Buffer.concat([head, chunk]);
        const end = head.indexOf('\r\n\r\n');
        if (end < 0) return;
        socket.off('data', onData);
        socket.off('error', reject);
        const status = head.toString('latin1', 0, end).split(' ')[1];
        if (status !== '200') {
          socket.destroy();
          reject(new Error(`CONNECT answered ${status}`));
          return;
        }
        if (head.length > end + 4) socket.unshift(head.subarray(end + 4));
        resolve(socket);
      };
      socket.on('data', onData);
      socket.once('error', reject);
    }),
    'CONNECT',
  );
}

// One TLS context per trusted CA for the whole run: making one per connection (what a bare `ca`
// option does) costs the client more than the handshake itself and would cap what is measured.
const secureContexts = new Map();
function secureContextFor(ca) {
  if (!secureContexts.has(ca)) secureContexts.set(ca, tls.createSecureContext({ ca }));
  return secureContexts.get(ca);
}

// A TLS connection to the upstream host, through the proxy when one is given.
async function tlsConnect(target, proxy, ca, alpn) {
  const authority = `${target.host}:${target.port}`;
  const options = { secureContext: secureContextFor(ca), servername: target.host, ALPNProtocols: [alpn] };
  if (proxy) options.socket = await connectThrough(proxy, authority);
  else Object.assign(options, target);
  return withTimeout(
    new Promise((resolve, reject) => {
      const socket = tls.connect(options);
      socket.once('secureConnect', () => {
        socket.off('error', reject);
        socket.setNoDelay(true);
        resolve(socket);
      });
      socket.once('error', reject);
    }),
    'TLS handshake',
  );
}

// Minimal HTTP/1.1 keep-alive client: one request at a time, responses framed by Content-Length
// or chunked encoding.
class Http1Connection {
  constructor(socket) {
    this.socket = socket;
    this.buffer = Buffer.alloc(0);
    this.pending = null;
    socket.on('data', (chunk) => {
      this.buffer = this.buffer.length ? Buffer.concat([this.buffer, chunk]) : chunk;
      this.tryComplete();
    });
    const fail = (error) => {
      if (this.pending) this.pending.reject(error || new Error('connection closed'));
      this.pending = null;
    };
    socket.on('error', fail);
    socket.on('close', () => fail(new Error('connection closed')));
  }

  request(text) {
    return new Promise((resolve, reject) => {
      this.pending = { resolve, reject };
      this.socket.write(text);
    });
  }

  tryComplete() {
    if (!this.pending) return;
    let used;
    try {
      used = responseLength(this.buffer);
    } catch (error) {
      this.pending.reject(error);
      this.pending = null;
      this.socket.destroy();
      return;
    }
    if (used < 0) return;
    const status = this.buffer.toString('latin1', 9, 12);
    this.buffer = this.buffer.subarray(used);
    const { resolve, reject } = this.pending;
    this.pending = null;
    if (status === '200') resolve();
    else reject(new Error(`status ${status}`));
  }
}

// Bytes taken by the first whole response in `buffer`, or -1 while it is incomplete.
function responseLength(buffer) {
  const headEnd = buffer.indexOf('\r\n\r\n');
  if (headEnd < 0) return -1;
  const head = buffer.toString('latin1', 0, headEnd).toLowerCase();
  const bodyStart = headEnd + 4;
  const length = /\r\ncontent-length:\s*(\d+)/.exec(head);
  if (length) {
    const end = bodyStart + Number(length[1]);
    return buffer.length >= end ? end : -1;
  }
  if (!/\r\ntransfer-encoding:[^\r]*chunked/.test(head)) return bodyStart;
  let at = bodyStart;
  for (;;) {
    const lineEnd = buffer.indexOf('\r\n', at);
    if (lineEnd < 0) return -1;
    const size = parseInt(buffer.toString('latin1', at, lineEnd), 16);
    if (Number.isNaN(size)) throw new Error('bad chunk size');
    if (size === 0) {
      // The last chunk, then trailers (maybe none) up to an empty line.
      const end = buffer.indexOf('\r\n\r\n', lineEnd);
      return end < 0 ? -1 : end + 4;
    }
    at = lineEnd + 2 + size + 2;
    if (at > buffer.length) return -1;
  }
}

class Recorder {
  constructor(seconds, intervalMs) {
    this.deadline = performance.now() + seconds * 1000;
    this.intervalMs = intervalMs;
    this.latencies = [];
    this.errors = 0;
    this.firstError = '';
  }
  running() {
    return performance.now() < this.deadline;
  }
  async time(step) {
    const started = performance.now();
    await step();
    this.latencies.push(performance.now() - started);
    if (this.intervalMs > 0) await new Promise((resolve) => setTimeout(resolve, this.intervalMs));
  }
  failed(error) {
    if (!this.firstError) this.firstError = String(error && error.message ? error.message : error);
    ++this.errors;
  }
}

// Ends a connection that is still busy shortly after the deadline (one timer per connection, not
// per request, so the client spends its time on requests).
function watchdog(recorder, ...closables) {
  const timer = setTimeout(
    () => {
      for (const closable of closables) closable.destroy(new Error('request timed out'));
    },
    recorder.deadline - performance.now() + kStepTimeoutMs,
  );
  return () => clearTimeout(timer);
}

// Runs `loop(recorder)` until the deadline; a failing connection is counted and opened again.
async function untilDeadline(recorder, loop) {
  while (recorder.running()) {
    try {
      await loop();
    } catch (error) {
      recorder.failed(error);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }
}

async function plainLoop(args, recorder) {
  const target = splitHostPort(args.upstream);
  const proxy = args.proxy ? splitHostPort(args.proxy) : null;
  const socket = await tcpConnect(proxy || target);
  const connection = new Http1Connection(socket);
  const origin = proxy ? `http://${args.upstream}` : '';
  const nextPath = sequencePaths();
  const disarm = watchdog(recorder, socket);
  try {
    while (recorder.running()) {
      const text = `GET ${origin}${nextPath()} HTTP/1.1\r\nHost: ${args.upstream}\r\n\r\n`;
      await recorder.time(() => connection.request(text));
    }
  } finally {
    disarm();
    socket.destroy();
  }
}

async function h1Loop(args, recorder) {
  const target = splitHostPort(args.upstream);
  const proxy = args.proxy ? splitHostPort(args.proxy) : null;
  const socket = await tlsConnect(target, proxy, args.caPem, 'http/1.1');
  const connection = new Http1Connection(socket);
  const nextPath = sequencePaths();
  const disarm = watchdog(recorder, socket);
  try {
    while (recorder.running()) {
      const text = `GET ${nextPath()} HTTP/1.1\r\nHost: ${args.upstream}\r\n\r\n`;
      await recorder.time(() => connection.request(text));
    }
  } finally {
    disarm();
    socket.destroy();
  }
}

function h2Request(session, path) {
  return new Promise((resolve, reject) => {
    const stream = session.request({ ':method': 'GET', ':path': path });
    stream.on('response', (headers) => {
      if (headers[':status'] !== 200) stream.destroy(new Error(`status ${headers[':status']}`));
    });
    stream.on('error', reject);
    stream.on('end', resolve);
    stream.on('close', () => reject(new Error('stream closed before its end')));
    stream.resume();
    stream.end();
  });
}

async function h2Loop(args, recorder) {
  const target = splitHostPort(args.upstream);
  const proxy = args.proxy ? splitHostPort(args.proxy) : null;
  const socket = await tlsConnect(target, proxy, args.caPem, 'h2');
  if (socket.alpnProtocol !== 'h2') {
    socket.destroy();
    throw new Error(`ALPN gave ${socket.alpnProtocol}`);
  }
  const session = http2.connect(`https://${args.upstream}`, { createConnection: () => socket });
  session.on('error', () => {});
  const disarm = watchdog(recorder, session, socket);
  try {
    const streams = [];
    for (let i = 0; i < args.streams; ++i) {
      streams.push(
        (async () => {
          const nextPath = sequencePaths();
          while (recorder.running() && !session.destroyed) {
            const path = nextPath();
            await recorder.time(() => h2Request(session, path));
          }
        })(),
      );
    }
    const results = await Promise.allSettled(streams);
    const failure = results.find((result) => result.status === 'rejected');
    if (failure) throw failure.reason;
  } finally {
    disarm();
    session.destroy();
    socket.destroy();
  }
}

async function handshakeLoop(args, recorder) {
  const target = splitHostPort(args.upstream);
  const proxy = splitHostPort(args.proxy);
  while (recorder.running()) {
    await recorder.time(async () => {
      const socket = await tlsConnect(target, proxy, args.caPem, 'http/1.1');
      socket.destroy();
    });
  }
}

const kLoops = { plain: plainLoop, h1: h1Loop, h2: h2Loop, handshake: handshakeLoop };

async function runWorker(args) {
  const recorder = new Recorder(args.seconds, args['interval-ms']);
  const loop = kLoops[args.scenario];
  const connections = [];
  for (let i = 0; i < args.conns; ++i) connections.push(untilDeadline(recorder, () => loop(args, recorder)));
  await Promise.all(connections);
  return { latencies: recorder.latencies, errors: recorder.errors, firstError: recorder.firstError };
}

function percentile(sorted, fraction) {
  if (!sorted.length) return null;
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * fraction))];
}

async function runScenario(args) {
  const started = performance.now();
  const results = await Promise.all(
    Array.from(
      { length: args.workers },
      () =>
        new Promise((resolve, reject) => {
          const worker = new Worker(new URL(import.meta.url), { workerData: args });
          worker.once('message', resolve);
          worker.once('error', reject);
        }),
    ),
  );
  const elapsed = (performance.now() - started) / 1000;
  const latencies = Float64Array.from(results.flatMap((result) => result.latencies)).sort();
  const errors = results.reduce((sum, result) => sum + result.errors, 0);
  const firstError = results.map((result) => result.firstError).find((text) => text) || '';
  const round = (value) => (value === null ? null : Math.round(value * 1000) / 1000);
  return {
    requests: latencies.length,
    seconds: Math.round(elapsed * 100) / 100,
    rps: Math.round(latencies.length / Math.min(elapsed, args.seconds)),
    p50_ms: round(percentile(latencies, 0.5)),
    p99_ms: round(percentile(latencies, 0.99)),
    errors,
    first_error: firstError,
  };
}

// Holds `conns` idle connections to the proxy: bare TCP, or intercepted TLS after one request.
async function holdIdle(args) {
  const proxy = splitHostPort(args.proxy);
  const target = splitHostPort(args.upstream);
  const sockets = [];
  for (let i = 0; i < args.conns; ++i) {
    if (args.scenario === 'idle-tcp') {
      sockets.push(await tcpConnect(proxy));
    } else {
      const socket = await tlsConnect(target, proxy, args.caPem, 'http/1.1');
      await withTimeout(
        new Http1Connection(socket).request(`GET ${kPath} HTTP/1.1\r\nHost: ${args.upstream}\r\n\r\n`),
        'request',
      );
      sockets.push(socket);
    }
  }
  console.log('ready');
  await new Promise((resolve) => setTimeout(resolve, args.seconds * 1000));
  for (const socket of sockets) socket.destroy();
}

if (isMainThread) {
  const args = parseArgs(process.argv.slice(2));
  args.caPem = fs.readFileSync(args.ca, 'latin1');
  // Nothing here may outlive its scenario by much.
  setTimeout(() => {
    console.error('load client: hard time limit reached');
    process.exit(3);
  }, (args.seconds + 30) * 1000).unref();
  if (args.scenario.startsWith('idle-')) {
    await holdIdle(args);
    process.exit(0);
  }
  if (!kLoops[args.scenario]) {
    console.error(`unknown scenario ${args.scenario}`);
    process.exit(2);
  }
  console.log(JSON.stringify(await runScenario(args)));
  process.exit(0);
} else {
  parentPort.postMessage(await runWorker(workerData));
}
