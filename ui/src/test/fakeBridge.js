// A fake of app/platform/bridge.js: commands answer from a table, events are delivered by hand,
// the store plugin keeps its files in memory. Tests use it through vi.mock.
export const fake = {
  commands: {},
  calls: [],
  listeners: new Map(),
  emitted: [],
  files: new Map(),
  storeFailures: { load: null, entries: null, save: null },
  windows: new Map(),
  createdWindows: [],
  opened: [],
  label: "main",
  os: { eol: "\n", arch: "x86_64", platform: "linux", osType: "Linux", osVersion: "6.1", family: "unix", exeExtension: "" },
  dataDir: "/home/user/.local/share",
  sidecarRuns: [],
  sidecarResults: [],
};

export function resetFake() {
  fake.commands = {};
  fake.calls = [];
  fake.listeners = new Map();
  fake.emitted = [];
  fake.files = new Map();
  fake.storeFailures = { load: null, entries: null, save: null };
  fake.windows = new Map();
  fake.createdWindows = [];
  fake.opened = [];
  fake.label = "main";
  fake.dataDir = "/home/user/.local/share";
  fake.sidecarRuns = [];
  fake.sidecarResults = [];
}

export async function invoke(command, args) {
  fake.calls.push({ command, args });
  const handler = fake.commands[command];
  if (handler === undefined) throw `command ${command} not found`;
  return typeof handler === "function" ? handler(args) : handler;
}

export function callsOf(command) {
  return fake.calls.filter((c) => c.command === command);
}

export async function listen(event, handler) {
  if (!fake.listeners.has(event)) fake.listeners.set(event, new Set());
  fake.listeners.get(event).add(handler);
  const listeners = fake.listeners.get(event);
  return async () => { listeners.delete(handler); };
}

// Events the page sent to the application, in order.
export async function emit(event, payload) {
  fake.emitted.push({ event, payload: payload ?? null });
}

export function deliver(event, payload) {
  for (const handler of fake.listeners.get(event) ?? []) handler({ event, payload, id: 1 });
}

export const windowLabel = () => fake.label;

function fakeWindow(label) {
  const w = {
    label,
    actions: [],
    closeHandlers: [],
    minimize: async () => w.actions.push("minimize"),
    toggleMaximize: async () => w.actions.push("toggleMaximize"),
    close: async () => w.actions.push("close"),
    unminimize: async () => w.actions.push("unminimize"),
    setFocus: async () => w.actions.push("setFocus"),
    startDragging: async () => w.actions.push("startDragging"),
    onCloseRequested: async (handler) => {
      w.closeHandlers.push(handler);
      return async () => { w.closeHandlers = w.closeHandlers.filter((h) => h !== handler); };
    },
  };
  return w;
}

// What the shell does when a window with close handlers is asked to close: each handler runs to its
// end, then the window goes.
export async function requestClose(label = fake.label) {
  const w = fake.windows.get(label);
  if (!w) return;
  await Promise.allSettled(w.closeHandlers.map((handler) => handler()));
  w.actions.push("destroy");
}

export const getCurrentWindow = () => {
  if (!fake.windows.has(fake.label)) fake.windows.set(fake.label, fakeWindow(fake.label));
  return fake.windows.get(fake.label);
};
export const getWebviewWindow = async (label) => fake.windows.get(label) ?? null;
export async function createWebviewWindow(label, options) {
  fake.createdWindows.push({ label, options });
  const w = fakeWindow(label);
  fake.windows.set(label, w);
  return w;
}

class FakeStore {
  constructor(path) {
    this.path = path;
    this.data = new Map(Object.entries(fake.files.get(path) ?? {}));
  }
  async entries() {
    if (fake.storeFailures.entries) throw fake.storeFailures.entries;
    return [...this.data.entries()];
  }
  async get(key) { return this.data.get(key); }
  async set(key, value) { this.data.set(key, structuredClone(value)); }
  async delete(key) { return this.data.delete(key); }
  async keys() { return [...this.data.keys()]; }
  async clear() { this.data.clear(); }
  async save() {
    if (fake.storeFailures.save) throw fake.storeFailures.save;
    fake.files.set(this.path, Object.fromEntries(this.data));
  }
}

export async function loadStore(path) {
  if (fake.storeFailures.load) throw fake.storeFailures.load;
  return new FakeStore(path);
}
export const dataDir = async () => fake.dataDir;
export const joinPath = async (...parts) => parts.join("/");
export const openUrl = async (url) => { fake.opened.push(url); };
export const osPlatform = () => fake.os.platform;
export const osInfo = async () => ({ ...fake.os });
export function sidecar(program, args, options) {
  return {
    execute: async () => {
      fake.sidecarRuns.push({ program, args, options });
      const next = fake.sidecarResults.shift() ?? { code: 0 };
      if (next instanceof Error) throw next;
      return next;
    },
  };
}
