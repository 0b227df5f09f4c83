import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDebuggerSession, initialDebuggerState, MESSAGES } from "./debuggerSession.js";

const FRONTEND = "tessavo://devtools/inspector.html";
const unixRow = (name) => `0000000000000000: 00000002 00000000 00010000 0001 01 4242 @${name}`;
const tableOf = (...names) => `Num RefCount Protocol Flags Type St Inode Path\n${names.map(unixRow).join("\n")}\n`;
const version = (browser, pkg) => ({ Browser: browser, ...(pkg ? { "Android-Package": pkg } : {}) });
const PAGE = { id: "P1", type: "page", title: "Shop", url: "https://shop.example/", webSocketDebuggerUrl: "ws://localhost:9222/devtools/page/P1" };

// A device behind adb: forwards map local ports to abstract sockets, and a request on a local port
// reaches the endpoint that listens on that socket (a socket without one refuses, like a stale one).
function harness({ table = "", endpoints = {}, transport = "7", adbRuns = () => true, adbRefuses = () => null, commands = {}, log } = {}) {
  const forwards = new Map();
  const runs = [];
  const fetches = [];
  const calls = [];
  const logged = [];
  const state = initialDebuggerState();
  const ids = { transport };

  function answer(args) {
    const [flag, id, verb, ...rest] = args;
    if (flag !== "-t" || id !== ids.transport) return { code: 1, stdout: "", stderr: "adb: device not found" };
    if (verb === "shell") return { code: 0, stdout: table, stderr: "" };
    if (rest[0] === "--list") return { code: 0, stdout: [...forwards].map(([port, socket]) => `SER tcp:${port} localabstract:${socket}\n`).join(""), stderr: "" };
    if (rest[0] === "--remove") {
      const port = Number(rest[1].slice("tcp:".length));
      return forwards.delete(port) ? { code: 0, stdout: "", stderr: "" } : { code: 1, stdout: "", stderr: `adb: error: listener '${rest[1]}' not found` };
    }
    forwards.set(Number(rest[0].slice("tcp:".length)), rest[1].slice("localabstract:".length));
    return { code: 0, stdout: "", stderr: "" };
  }

  const adbCommand = (args) => ({
    execute: async () => {
      runs.push(args.join(" "));
      if (!adbRuns(args)) throw new Error("No such file or directory (os error 2)");
      const refusal = adbRefuses(args);
      return refusal ? { code: 1, stdout: "", stderr: refusal } : answer(args);
    },
  });

  async function fetch(url, init) {
    fetches.push({ url, connectTimeout: init.connectTimeout });
    const { port, pathname } = new URL(url);
    const endpoint = endpoints[forwards.get(Number(port))];
    if (!endpoint) throw new Error("error sending request: connection closed");
    if (endpoint === "hang") return new Promise(() => {});
    if (endpoint.status) return { ok: false, status: endpoint.status, json: async () => ({}) };
    const body = pathname === "/json/version" ? endpoint.version : endpoint.targets;
    return { ok: true, status: 200, json: async () => (typeof body === "string" ? JSON.parse(body) : body) };
  }

  async function invoke(command, args) {
    calls.push([command, args]);
    const handler = commands[command];
    return typeof handler === "function" ? handler(args) : { running: command === "start_devtools_proxy" };
  }

  const recorder = { log: (...a) => logged.push(["log", ...a]), error: (...a) => logged.push(["error", ...a]) };
  const session = createDebuggerSession({
    state, transportId: () => ids.transport, adbCommand, fetch, invoke, frontendUrl: () => FRONTEND, log: log ?? recorder,
  });
  return { session, state, forwards, runs, fetches, calls, logged, ids };
}

// Lets every pending timer (pauses, time-outs) run, then gives the step's own result.
async function settle(promise) {
  await vi.runAllTimersAsync();
  return promise;
}

const forwardRuns = (runs) => runs.filter((r) => r.includes(" forward "));
const probeForwards = (runs) => runs.map((r) => /forward (tcp:93\d\d) localabstract:(\S+)/.exec(r)).filter(Boolean).map((m) => `${m[1]} ${m[2]}`);

describe("scanning for debug sockets", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("probes Chrome and a web view on 9300 and 9301, skips Stetho and names the web view by its endpoint", async () => {
    const h = harness({
      table: tableOf("chrome_devtools_remote", "webview_devtools_remote_1234", "stetho_com.example_devtools_remote", "chrome_devtools_remote"),
      endpoints: {
        chrome_devtools_remote: { version: version("Chrome/120.0.6099.230", "com.android.chrome") },
        webview_devtools_remote_1234: { version: version("Chrome/120.0.6099.230", "com.example.app") },
      },
    });
    await settle(h.session.scanDebugSockets());
    expect(probeForwards(h.runs)).toEqual(["tcp:9300 chrome_devtools_remote", "tcp:9301 webview_devtools_remote_1234"]);
    expect(h.fetches).toEqual([
      { url: "http://localhost:9300/json/version", connectTimeout: 1000 },
      { url: "http://localhost:9301/json/version", connectTimeout: 1000 },
    ]);
    expect(h.state.sockets).toEqual([
      { name: "Chrome (120.0.6099.230)", socket: "chrome_devtools_remote", packageName: "com.android.chrome", browserVersion: "120.0.6099.230", type: "chrome" },
      { name: "WebView in com.example.app (120.0.6099.230)", socket: "webview_devtools_remote_1234", packageName: "com.example.app", browserVersion: "120.0.6099.230", type: "webview" },
    ]);
    expect([h.state.error, h.state.busy, h.forwards.size]).toEqual([null, false, 0]);
    expect(h.runs[0]).toBe("-t 7 shell cat /proc/net/unix");
    expect(h.logged.at(-1)).toEqual(["log", "FIN"]);
  });

  it("numbers probe ports past failed probes and drops sockets that refuse or stay silent", async () => {
    const h = harness({
      table: tableOf("gone_devtools_remote", "com.live_devtools_remote", "com.silent_devtools_remote", "com.bad_devtools_remote", "com.list_devtools_remote"),
      endpoints: {
        "com.live_devtools_remote": { version: version("Chrome/99.0.1.2") },
        "com.silent_devtools_remote": "hang",
        "com.bad_devtools_remote": { status: 404 },
        "com.list_devtools_remote": { version: [] },
      },
    });
    await settle(h.session.scanDebugSockets());
    expect(probeForwards(h.runs)).toEqual([
      "tcp:9300 gone_devtools_remote", "tcp:9301 com.live_devtools_remote", "tcp:9302 com.silent_devtools_remote",
      "tcp:9303 com.bad_devtools_remote", "tcp:9304 com.list_devtools_remote",
    ]);
    expect(h.state.sockets.map((s) => s.name)).toEqual(["WebView in com.live (99.0.1.2)"]);
    // each probe's forward is removed afterwards, the silent one's too
    expect(h.runs.filter((r) => r === "-t 7 forward --remove tcp:9302")).toHaveLength(2);
    expect([h.forwards.size, h.state.error]).toEqual([0, null]);
  });

  it.each([
    ["no device is selected", { transport: null }, MESSAGES.noDevice, 0],
    ["the socket table names no DevTools socket", { table: tableOf("jdwp-control") }, MESSAGES.noSockets, 1],
    ["every listed socket is stale", { table: tableOf("chrome_devtools_remote", "a_devtools_remote") }, MESSAGES.staleSockets, 7],
    ["the device gives an empty table", { table: "" }, null, 1],
    ["adb cannot run", { table: tableOf("chrome_devtools_remote"), adbRuns: () => false }, null, 1],
    ["handling the table throws", { table: tableOf("chrome_devtools_remote"), log: { log: (text) => { if (text !== "FIN") throw new Error("console gone"); }, error: () => {} } }, MESSAGES.scanFailed, 1],
  ])("when %s", async (_case, options, error, adbRunCount) => {
    const h = harness(options);
    await settle(h.session.scanDebugSockets());
    expect([h.state.error, h.state.sockets, h.state.busy]).toEqual([error, [], false]);
    expect(h.runs).toHaveLength(adbRunCount);
  });

  it("clears an earlier error and list when it starts again", async () => {
    const endpoints = { chrome_devtools_remote: { version: version("Chrome/1.2.3.4") } };
    const h = harness({ table: tableOf("chrome_devtools_remote", "old_devtools_remote"), endpoints });
    h.state.error = MESSAGES.connectFailed;
    h.state.sockets = [{ name: "old" }];
    const scan = h.session.scanDebugSockets();
    expect([h.state.busy, h.state.error, h.state.sockets]).toEqual([true, null, []]);
    await settle(scan);
    expect(h.state.sockets.map((s) => s.socket)).toEqual(["chrome_devtools_remote"]);
  });

  it("stops probing once the screen is cleaned up, without calling the sockets stale", async () => {
    const h = harness({ table: tableOf("com.slow_devtools_remote", "com.next_devtools_remote"), endpoints: { "com.slow_devtools_remote": "hang" } });
    const scan = h.session.scanDebugSockets();
    await vi.advanceTimersByTimeAsync(1000);
    const cleanup = h.session.cleanupDebugger();
    await settle(Promise.all([scan, cleanup]));
    expect(probeForwards(h.runs)).toEqual(["tcp:9300 com.slow_devtools_remote"]);
    expect([h.state.error, h.state.busy, h.state.cancelled]).toEqual([null, false, true]);
  });
});

describe("choosing an instance", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const chrome = { name: "Chrome", socket: "chrome_devtools_remote", packageName: null, browserVersion: null, type: "chrome" };
  const targets = [PAGE, { id: "W", type: "service_worker" }, { id: "V", type: "webview", title: "" }];

  it.each([
    ["lists its pages and web views", { chrome_devtools_remote: { targets } }, undefined, null, ["P1", "V"]],
    ["reports an error status", { chrome_devtools_remote: { status: 500 } }, undefined, "Failed to fetch targets: 500", []],
    ["reports a socket that does not answer", { chrome_devtools_remote: "hang" }, undefined, MESSAGES.noResponse, []],
    ["reports a socket that closes", {}, undefined, MESSAGES.noResponse, []],
    ["reports a list that is not JSON", { chrome_devtools_remote: { targets: "<html>" } }, undefined, MESSAGES.noResponse, []],
    ["reports a forward adb could not make", { chrome_devtools_remote: { targets } }, (args) => !args.includes("localabstract:chrome_devtools_remote"), MESSAGES.forwardFailed, []],
  ])("%s", async (_case, endpoints, adbRuns, error, targetIds) => {
    const h = harness({ endpoints, adbRuns });
    h.state.error = "earlier";
    await settle(h.session.connectDebugSocket(chrome));
    expect([h.state.error, h.state.targets.map((t) => t.id), h.state.busy]).toEqual([error, targetIds, false]);
    expect(h.state.selectedSocket).toEqual(chrome);
    if (!adbRuns) expect(h.fetches).toEqual([{ url: "http://localhost:9222/json", connectTimeout: 2000 }]);
  });

  it("counts a forward adb refused as made, and says so on the console; quiet removals stay silent", async () => {
    const refusal = "adb: error: cannot bind listener: Address already in use";
    const h = harness({ endpoints: { chrome_devtools_remote: { targets } }, adbRefuses: (args) => (args.includes("tcp:9222") && !args.includes("--remove") ? refusal : null) });
    await settle(h.session.connectDebugSocket(chrome));
    expect(h.state.error).toBe(MESSAGES.noResponse);
    expect(h.logged).toEqual([["error", "Command failed:", refusal]]);
    expect(h.runs).toContain("-t 7 forward --remove tcp:9222");
  });

  it("does nothing without a device", async () => {
    const h = harness({ transport: null });
    await settle(h.session.connectDebugSocket(chrome));
    expect([h.state.selectedSocket, h.runs]).toEqual([null, []]);
  });

  it("refreshes the list, and drops a list that arrives after Disconnect", async () => {
    const endpoints = { chrome_devtools_remote: { targets: [PAGE] } };
    const h = harness({ endpoints });
    await settle(h.session.connectDebugSocket(chrome));
    endpoints.chrome_devtools_remote.targets = [PAGE, { ...PAGE, id: "P2" }];
    await settle(h.session.refreshDebugTargets());
    expect(h.state.targets.map((t) => t.id)).toEqual(["P1", "P2"]);

    const again = h.session.connectDebugSocket(chrome);
    await h.session.disconnectDebugSocket();
    await settle(again);
    expect([h.state.selectedSocket, h.state.targets, h.state.busy]).toEqual([null, [], false]);
  });
});

describe("inspecting a page", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const selected = { name: "Chrome", socket: "chrome_devtools_remote", packageName: null, browserVersion: null, type: "chrome" };
  const frameOf = (ws, title) => `/devtools.html?embedded=1&url=${encodeURIComponent(`${FRONTEND}?ws=${ws}`)}&title=${encodeURIComponent(title)}`;

  it.each([
    ["the endpoint's socket path", { ...PAGE, id: "XYZ", webSocketDebuggerUrl: "ws://localhost:9222/devtools/page/ABC" }, "localhost:9223/devtools/page/ABC", "Shop"],
    ["the id without a socket address", { id: "XYZ", type: "page", title: "" }, "localhost:9223/devtools/page/XYZ", "DevTools"],
  ])("opens DevTools on %s through the proxy", async (_case, target, ws, title) => {
    const h = harness();
    h.state.selectedSocket = selected;
    await settle(h.session.inspectDebugTarget(target));
    expect(h.state.frameUrl).toBe(frameOf(ws, title));
    expect(h.state.frameTitle).toBe(title);
    expect(h.forwards.get(9222)).toBe("chrome_devtools_remote");
  });

  it("stops the proxy before each start, so two Inspects keep one proxy", async () => {
    const h = harness({ commands: { stop_devtools_proxy: () => Promise.reject("not running") } });
    h.state.selectedSocket = selected;
    await settle(h.session.inspectDebugTarget(PAGE));
    await settle(h.session.inspectDebugTarget(PAGE));
    expect(h.calls).toEqual([
      ["stop_devtools_proxy", { proxyPort: 9223 }], ["start_devtools_proxy", { proxyPort: 9223, targetPort: 9222 }],
      ["stop_devtools_proxy", { proxyPort: 9223 }], ["start_devtools_proxy", { proxyPort: 9223, targetPort: 9222 }],
    ]);
    expect(h.state.error).toBe(null);
  });

  it.each([
    ["no instance is selected", {}, null, MESSAGES.nothingSelected, 0],
    ["no device is selected", { transport: null }, selected, MESSAGES.nothingSelected, 0],
    ["adb cannot make the forward", { adbRuns: (args) => !args.includes("tcp:9222") || args.includes("--remove") }, selected, MESSAGES.inspectForwardFailed, 0],
    ["the proxy does not start", { commands: { start_devtools_proxy: () => Promise.reject("Proxy already running on port 9223") } }, selected, MESSAGES.openFailed, 2],
  ])("shows an error when %s", async (_case, options, selection, error, commandCount) => {
    const h = harness(options);
    h.state.selectedSocket = selection;
    await settle(h.session.inspectDebugTarget(PAGE));
    expect([h.state.error, h.state.frameUrl, h.calls.length]).toEqual([error, null, commandCount]);
  });
});

describe("cleaning up", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("removes only its own listed forwards, stops the proxy, and runs once", async () => {
    const h = harness();
    for (const [port, socket] of [[5037, "other"], [9222, "chrome_devtools_remote"], [9299, "x"], [9301, "y"], [9349, "z"], [9350, "w"], [27183, "scrcpy"]]) h.forwards.set(port, socket);
    h.state.selectedSocket = { socket: "chrome_devtools_remote" };
    h.state.targets = [PAGE];
    await settle(h.session.cleanupDebugger());
    expect(forwardRuns(h.runs)).toEqual([
      "-t 7 forward --remove tcp:9222", "-t 7 forward --list", "-t 7 forward --remove tcp:9301", "-t 7 forward --remove tcp:9349",
    ]);
    expect([...h.forwards.keys()]).toEqual([5037, 9299, 9350, 27183]);
    expect(h.calls).toEqual([["stop_devtools_proxy", { proxyPort: 9223 }]]);
    expect([h.state.selectedSocket, h.state.targets, h.state.cleanedUp]).toEqual([null, [], true]);

    await settle(h.session.cleanupDebugger());
    expect([h.runs.length, h.calls.length]).toEqual([4, 1]);
  });

  it("still stops the proxy when adb cannot run", async () => {
    const h = harness({ adbRuns: () => false });
    await settle(h.session.cleanupDebugger());
    expect(h.calls).toEqual([["stop_devtools_proxy", { proxyPort: 9223 }]]);
  });
});
