// The adb, HTTP and proxy steps of the web view debugger, over a state object the screen shows.
// adb, fetch, the back-end commands and the clock are handed in, so the steps run without a window.
import {
  classifyDebugSocket,
  describeProbedSocket,
  listedForwardPorts,
  parseDevtoolsSocketNames,
} from "./sockets.js";
import { devtoolsAddress, devtoolsFrameUrl, inspectableTargets, targetPagePath, targetTitle } from "./targets.js";

export const PROXY_PORT = 9223;
export const FORWARD_PORT = 9222;
export const PROBE_BASE_PORT = 9300;
export const PROBE_PORT_COUNT = 50;
const PROBE_SETTLE_MS = 100;
const PROBE_LIMITS = { timeoutMs: 2500, connectTimeoutMs: 1000 };
const FORWARD_SETTLE_MS = 500;
const TARGET_LIMITS = { timeoutMs: 4000, connectTimeoutMs: 2000 };
// The forwards this screen may have left behind; other screens' forwards are not ours to remove.
const OWN_FORWARD_PORTS = [FORWARD_PORT, ...Array.from({ length: PROBE_PORT_COUNT }, (_, i) => PROBE_BASE_PORT + i)];

export const MESSAGES = {
  noDevice: "No device connected. Please connect a device first.",
  noSockets: "No debuggable Chrome/WebView instances found. Make sure Chrome has remote debugging enabled or a WebView app is running in debug mode.",
  staleSockets: "No live debuggable instances — the sockets found were stale. Re-open Chrome or your WebView and try again.",
  scanFailed: "Failed to discover debug sockets. Check your device connection.",
  forwardFailed: "Failed to forward port",
  connectFailed: "Failed to connect. Check your device and try again.",
  targetsStatus: (status) => `Failed to fetch targets: ${status}`,
  noResponse: "No response from this socket — it may be a stale or inactive WebView. Try Scan again.",
  nothingSelected: "No device or socket connected",
  inspectForwardFailed: "Failed to establish port forward",
  openFailed: "Failed to open DevTools. Please try again.",
};

export function initialDebuggerState() {
  return {
    busy: false,
    sockets: [],
    targets: [],
    selectedSocket: null,
    error: null,
    cancelled: false,
    frameUrl: null,
    frameTitle: "",
    cleanedUp: false,
  };
}

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const isPlainObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

class RequestTimeout extends Error {}

export function createDebuggerSession({
  state,
  transportId,
  adbCommand,
  fetch,
  invoke,
  frontendUrl,
  sleep = delay,
  log = console,
}) {
  const QUIET = { quiet: true };

  // adb's own output is the answer even when it exits non-zero; only an adb that could not run
  // gives nothing.
  async function execAdb(args, { quiet = false } = {}) {
    try {
      const { code = null, stdout = "", stderr = "" } = (await adbCommand(args).execute()) ?? {};
      if (!quiet && code !== 0 && !stdout && stderr) log.error("Command failed:", stderr);
      return stdout;
    } catch (error) {
      if (!quiet) log.error("An error occurred:", error);
      return undefined;
    }
  }

  function onDevice(args, options) {
    const id = transportId();
    if (!id) return Promise.resolve(undefined);
    return execAdb(["-t", String(id), ...args], options);
  }

  const removeForward = (port) => onDevice(["forward", "--remove", `tcp:${port}`], QUIET);
  const addForward = (port, socket) => onDevice(["forward", `tcp:${port}`, `localabstract:${socket}`]);

  // A GET whose whole exchange, body included, ends by timeoutMs even if the client ignores the abort.
  async function getJson(url, { timeoutMs, connectTimeoutMs }) {
    const controller = new AbortController();
    let timer;
    const expired = new Promise((_, reject) => {
      timer = setTimeout(() => {
        controller.abort();
        reject(new RequestTimeout(`${url} gave no answer within ${timeoutMs} ms`));
      }, timeoutMs);
    });
    const exchange = (async () => {
      const response = await fetch(url, { method: "GET", connectTimeout: connectTimeoutMs, signal: controller.signal });
      if (!response.ok) return { ok: false, status: response.status };
      return { ok: true, status: response.status, body: await response.json() };
    })();
    exchange.catch(() => {}); // a late failure after the time-out is already answered
    try {
      return await Promise.race([exchange, expired]);
    } finally {
      clearTimeout(timer);
    }
  }

  async function probeDevtoolsSocket(socket, port) {
    if (!transportId()) return undefined;
    try {
      await removeForward(port);
      if ((await addForward(port, socket)) === undefined) return undefined;
      await sleep(PROBE_SETTLE_MS);
      const answer = await getJson(`http://localhost:${port}/json/version`, PROBE_LIMITS);
      return answer.ok && isPlainObject(answer.body) ? answer.body : undefined;
    } catch {
      return undefined;
    } finally {
      await removeForward(port);
    }
  }

  async function scanDebugSockets() {
    if (!transportId()) {
      state.error = MESSAGES.noDevice;
      return;
    }
    state.cancelled = false;
    state.busy = true;
    state.error = null;
    state.sockets = [];
    try {
      const table = await onDevice(["shell", "cat", "/proc/net/unix"]);
      if (!table) return;
      log.log(table);
      const names = parseDevtoolsSocketNames(table);
      if (names.length === 0) {
        state.error = MESSAGES.noSockets;
        return;
      }
      const live = [];
      for (const [index, socket] of names.entries()) {
        if (state.cancelled) break;
        const version = await probeDevtoolsSocket(socket, PROBE_BASE_PORT + index);
        if (state.cancelled) break;
        if (version) live.push(describeProbedSocket(classifyDebugSocket(socket), version));
      }
      state.sockets = live;
      if (live.length === 0 && !state.cancelled) state.error = MESSAGES.staleSockets;
    } catch (error) {
      log.error("EDRRROR", error);
      state.error = MESSAGES.scanFailed;
    } finally {
      log.log("FIN");
      state.busy = false;
    }
  }

  // A list that arrives after Disconnect or another choice belongs to nothing on screen.
  const stillChosen = (chosen) => state.selectedSocket?.socket === chosen?.socket;

  async function fetchDebugTargets(chosen = state.selectedSocket) {
    try {
      const answer = await getJson(`http://localhost:${FORWARD_PORT}/json`, TARGET_LIMITS);
      if (!answer.ok) {
        state.error = MESSAGES.targetsStatus(answer.status);
        return;
      }
      const targets = inspectableTargets(answer.body);
      if (stillChosen(chosen)) state.targets = targets;
    } catch {
      state.error = MESSAGES.noResponse;
    }
  }

  async function connectDebugSocket(record) {
    if (!transportId()) return;
    state.busy = true;
    state.error = null;
    state.selectedSocket = record;
    state.targets = [];
    try {
      await removeForward(FORWARD_PORT);
      if ((await addForward(FORWARD_PORT, record.socket)) === undefined) {
        state.error = MESSAGES.forwardFailed;
        return;
      }
      await sleep(FORWARD_SETTLE_MS);
      await fetchDebugTargets(record);
    } catch (error) {
      log.error("Failed to connect to debug socket", error);
      state.error = MESSAGES.connectFailed;
    } finally {
      state.busy = false;
    }
  }

  async function refreshDebugTargets() {
    state.busy = true;
    try {
      await fetchDebugTargets();
    } finally {
      state.busy = false;
    }
  }

  async function disconnectDebugSocket() {
    if (!transportId()) return;
    try {
      await removeForward(FORWARD_PORT);
    } finally {
      state.selectedSocket = null;
      state.targets = [];
    }
  }

  async function stopProxy() {
    try {
      await invoke("stop_devtools_proxy", { proxyPort: PROXY_PORT });
    } catch {
      // nothing runs there, or it is going anyway
    }
  }

  async function inspectDebugTarget(target) {
    const record = state.selectedSocket;
    if (!transportId() || !record) {
      state.error = MESSAGES.nothingSelected;
      return;
    }
    await removeForward(FORWARD_PORT);
    if ((await addForward(FORWARD_PORT, record.socket)) === undefined) {
      state.error = MESSAGES.inspectForwardFailed;
      return;
    }
    try {
      // Stopping first keeps a single relay on the port however often Inspect is pressed.
      await stopProxy();
      await invoke("start_devtools_proxy", { proxyPort: PROXY_PORT, targetPort: FORWARD_PORT });
      const address = devtoolsAddress(frontendUrl(), PROXY_PORT, targetPagePath(target));
      const title = targetTitle(target);
      state.frameTitle = title;
      state.frameUrl = devtoolsFrameUrl(address, title);
    } catch (error) {
      log.error("Failed to open DevTools", error);
      state.error = MESSAGES.openFailed;
    }
  }

  async function removeDebugForwards() {
    if (!transportId()) return;
    try {
      const listing = await onDevice(["forward", "--list"]);
      if (!listing) return;
      const listed = new Set(listedForwardPorts(listing));
      for (const port of OWN_FORWARD_PORTS) {
        if (listed.has(port)) await removeForward(port);
      }
    } catch {
      // leaving a forward behind is harmless; the next scan replaces it
    }
  }

  async function cleanupDebugger() {
    if (state.cleanedUp) return;
    state.cleanedUp = true;
    state.cancelled = true;
    try {
      await disconnectDebugSocket();
      await removeDebugForwards();
    } finally {
      await stopProxy();
    }
  }

  return {
    scanDebugSockets,
    probeDevtoolsSocket,
    connectDebugSocket,
    fetchDebugTargets,
    refreshDebugTargets,
    disconnectDebugSocket,
    inspectDebugTarget,
    removeDebugForwards,
    cleanupDebugger,
  };
}
