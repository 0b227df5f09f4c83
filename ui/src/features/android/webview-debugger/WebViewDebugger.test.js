import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { nextTick } from "vue";
import { mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
vi.mock("@/shell/http.js", () => ({ fetch: vi.fn() }));
import { callsOf, fake, requestClose, resetFake } from "@/test/fakeBridge.js";
import { fetch } from "@/shell/http.js";
import { useMainStore } from "@/app/stores/main.js";
import { createAppRouter } from "@/app/router/index.js";
import ChromeInspectorModal from "@/components/modals/ChromeInspectorModal.vue";
import WebViewDebugger from "./WebViewDebugger.vue";

const HOSTILE = "<img_src=x_onerror=alert(1)>";
const TABLE = `0000: 00000002 00000000 00010000 0001 01 1 @${HOSTILE}_devtools_remote\n`;
const PAGES = [
  { id: "A1", type: "page", title: "Checkout", url: "https://shop.example/checkout", description: '{"visible":true,"width":1080,"height":2208}', webSocketDebuggerUrl: "ws://localhost:9222/devtools/page/A1" },
  { id: "B2", type: "webview", title: "", url: "about:blank", faviconUrl: "http://localhost:1/favicon.ico" },
  { id: "W3", type: "service_worker", title: "sw" },
];
const json = (body) => ({ ok: true, status: 200, json: async () => body });

function mountDebugger({ transportId = "5", model = "Pixel 7" } = {}) {
  const pinia = createPinia();
  setActivePinia(pinia);
  const main = useMainStore();
  main.runtime.adb.activeTransportId = transportId;
  main.runtime.adb.devices = transportId ? [{ transportId, model, state: "device" }] : [];
  return mount(WebViewDebugger, { global: { plugins: [pinia] } });
}
const settle = () => vi.advanceTimersByTimeAsync(5000);
const testid = (wrapper, id) => wrapper.find(`[data-testid="webview-debugger-${id}"]`);

describe("web view debugger screen", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    resetFake();
    fetch.mockReset();
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    fake.commands = { stop_devtools_proxy: { running: false }, start_devtools_proxy: { running: true } };
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("scans on opening, lists a device's names as text, shows the chosen instance's pages and opens one in DevTools", async () => {
    fake.sidecarResults.push({ code: 0, stdout: TABLE, stderr: "" });
    fetch.mockImplementation(async (url) => (url.endsWith("/json/version") ? json({ Browser: "Chrome/120.0.6099.230" }) : json(PAGES)));
    const wrapper = mountDebugger();
    await settle();

    expect(fake.sidecarRuns[0].args).toEqual(["-t", "5", "shell", "cat", "/proc/net/unix"]);
    expect(fake.sidecarRuns[0].options).toEqual({ env: { ADB_MDNS: "0" } });
    expect(testid(wrapper, "device").text()).toBe("Pixel 7");
    const sockets = testid(wrapper, "sockets");
    expect(sockets.find("h3").text()).toBe("Available Debug Sockets (1)");
    expect(sockets.text()).toContain(`WebView in ${HOSTILE} (120.0.6099.230)`);
    expect(sockets.find("img").exists()).toBe(false);

    await testid(wrapper, "socket").trigger("click");
    await settle();
    expect(fake.sidecarRuns.map((r) => r.args.join(" ")).slice(-2)).toEqual(["-t 5 forward --remove tcp:9222", `-t 5 forward tcp:9222 localabstract:${HOSTILE}_devtools_remote`]);
    expect(testid(wrapper, "selected").text()).toContain("Forwarding to localhost:9222");
    expect(testid(wrapper, "scan").exists()).toBe(false);
    const targets = testid(wrapper, "targets");
    expect(targets.find("h3").text()).toBe("Debuggable Pages (2)");
    const rows = wrapper.findAll('[data-testid="webview-debugger-target"]');
    expect(rows[0].text()).toContain("Checkout");
    expect(rows[0].text()).toContain("PAGE");
    expect(rows[0].text()).toContain("Visible");
    expect(rows[0].text()).toContain("1080 x 2208");
    expect(rows[1].text()).toContain("Untitled");
    expect(rows[1].text()).toContain("WEBVIEW");
    await rows[1].find("img").trigger("error");
    expect(rows[1].find("img").exists()).toBe(false);

    await rows[0].find('[data-testid="webview-debugger-inspect"]').trigger("click");
    await settle();
    const frame = testid(wrapper, "frame");
    const query = new URLSearchParams(frame.attributes("src").split("?").slice(1).join("?"));
    expect(query.get("url")).toBe("tessavo://devtools/inspector.html?ws=localhost:9223/devtools/page/A1");
    expect(query.get("title")).toBe("Checkout");
    expect(frame.attributes("allow")).toBe("clipboard-read; clipboard-write");
    expect(testid(wrapper, "frame-title").text()).toBe("Checkout");
    expect(testid(wrapper, "targets").exists()).toBe(false);

    await testid(wrapper, "back").trigger("click");
    expect(testid(wrapper, "frame").exists()).toBe(false);
    expect(testid(wrapper, "targets").exists()).toBe(true);

    wrapper.unmount();
    await settle();
    expect(callsOf("stop_devtools_proxy").length).toBe(2);
    expect(fake.sidecarRuns.at(-1).args).toEqual(["-t", "5", "forward", "--list"]);
  });

  it("removes its forwards and stops the relay when its window is asked to close, before the window goes, once", async () => {
    fake.sidecarResults.push({ code: 0, stdout: TABLE, stderr: "" });
    fetch.mockImplementation(async (url) => (url.endsWith("/json/version") ? json({ Browser: "Chrome/120.0.6099.230" }) : json(PAGES)));
    const wrapper = mountDebugger();
    await settle();
    await testid(wrapper, "socket").trigger("click");
    await settle();
    await wrapper.findAll('[data-testid="webview-debugger-inspect"]')[0].trigger("click");
    await settle();
    expect(callsOf("start_devtools_proxy")).toHaveLength(1);

    const LISTED = "R58 tcp:9222 localabstract:x\nR58 tcp:9301 localabstract:y\nR58 tcp:5555 localabstract:scrcpy\n";
    fake.sidecarResults.push({ code: 0, stdout: "", stderr: "" }, { code: 0, stdout: LISTED, stderr: "" });
    const runsBefore = fake.sidecarRuns.length;
    const stopsBefore = callsOf("stop_devtools_proxy").length;
    await requestClose("main");
    expect(fake.sidecarRuns.slice(runsBefore).map((r) => r.args.join(" "))).toEqual([
      "-t 5 forward --remove tcp:9222", "-t 5 forward --list", "-t 5 forward --remove tcp:9222", "-t 5 forward --remove tcp:9301",
    ]);
    expect(callsOf("stop_devtools_proxy").slice(stopsBefore).map((c) => c.args)).toEqual([{ proxyPort: 9223 }]);
    expect(fake.windows.get("main").actions.at(-1)).toBe("destroy");

    wrapper.unmount();
    await settle();
    expect(fake.sidecarRuns).toHaveLength(runsBefore + 4);
    expect(callsOf("stop_devtools_proxy")).toHaveLength(stopsBefore + 1);
    expect(fake.windows.get("main").closeHandlers).toEqual([]);
  });

  it("without a device says so, scans nothing and keeps the scan button off", async () => {
    const wrapper = mountDebugger({ transportId: null });
    await settle();
    expect(testid(wrapper, "device").text()).toBe("No device connected");
    expect(testid(wrapper, "scan").attributes("disabled")).toBeDefined();
    expect(testid(wrapper, "empty").text()).toContain("No debug sockets found");
    expect(fake.sidecarRuns).toEqual([]);
  });

  it("shows the stale-sockets message, not the empty view, when no socket answers", async () => {
    fake.sidecarResults.push({ code: 0, stdout: TABLE, stderr: "" });
    fetch.mockRejectedValue(new Error("connection closed"));
    const wrapper = mountDebugger({ model: null });
    await nextTick();
    expect(testid(wrapper, "scanning").text()).toContain("Scanning for debuggable instances…");
    expect(testid(wrapper, "scan").text()).toBe("Refreshing…");
    await settle();
    expect(testid(wrapper, "device").text()).toBe("Device connected");
    expect(testid(wrapper, "error").text()).toBe("No live debuggable instances — the sockets found were stale. Re-open Chrome or your WebView and try again.");
    expect(testid(wrapper, "empty").exists()).toBe(false);
    expect(testid(wrapper, "scan").text()).toBe("Refresh Debug Sockets");
  });
});

describe("where the debugger is reached", () => {
  beforeEach(() => {
    resetFake();
    setActivePinia(createPinia());
  });

  it("has the route that the debugger window shows", async () => {
    const router = createAppRouter();
    const route = router.getRoutes().find((r) => r.path === "/webview-debugger");
    expect((await route.components.default()).default.__name).toBe("WebViewDebuggerPage");
  });

  it("shows the same screen in a closable modal", () => {
    const wrapper = mount(ChromeInspectorModal, { global: { plugins: [createPinia()] } });
    expect(wrapper.find(".title").text()).toBe("WebView Debugger");
    expect(wrapper.find('button[aria-label="Close"]').exists()).toBe(true);
    expect(testid(wrapper, "empty").exists()).toBe(true);
  });
});
