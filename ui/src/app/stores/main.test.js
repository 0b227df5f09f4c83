import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createPinia, setActivePinia } from "pinia";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
import { callsOf, fake, resetFake } from "@/test/fakeBridge.js";
import { connectMainStore, useMainStore } from "./main.js";
import { replaceSettingsStorage, settingsStorage, useSettingsStore } from "./settings.js";
import { createSettingsStorage } from "./settingsStorage.js";
import { FEED_MAX_BYTES } from "./feed.js";

const INTERFACES = [{ index: 1, name: "eth0", interface_type: "Ethernet", ipv4: "192.0.2.4", ipv6: null, is_default: true }];

function answerAllCommands() {
  fake.commands = {
    get_machine_id: "machine-1",
    get_app_start_time: 1700000000,
    get_network_interfaces: INTERFACES,
  };
}

function feedAnswers(body, status = 200) {
  const fetchMock = vi.fn(async () => new Response(typeof body === "string" ? body : JSON.stringify(body), { status }));
  vi.stubGlobal("fetch", fetchMock);
  return fetchMock;
}

async function runInit(main) {
  const result = main.init();
  await vi.advanceTimersByTimeAsync(3500);
  return result;
}

describe("main store start-up", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    resetFake();
    localStorage.clear();
    setActivePinia(createPinia());
    replaceSettingsStorage(createSettingsStorage());
    answerAllCommands();
  });
  afterEach(() => {
    replaceSettingsStorage(createSettingsStorage());
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it("never resolves before 3.5 s even when everything answers at once", async () => {
    feedAnswers({ news: [] });
    const main = useMainStore();
    let done = false;
    main.init().then(() => { done = true; });
    expect(main.state).toBe("loading");
    await vi.advanceTimersByTimeAsync(3499);
    expect(done).toBe(false);
    expect(main.state).toBe("loaded");
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
  });

  it("fills system information, settings and the feed", async () => {
    const fetchMock = feedAnswers({ news: [{ title: "n", link: "https://n.example" }], versions: { zorv: { stable: "2.0.3", beta: null, minimum_required: null } } });
    const main = useMainStore();
    expect(await runInit(main)).toBeNull();
    expect(fetchMock).toHaveBeenCalledWith("/v1/feed", expect.objectContaining({ headers: { "Content-Type": "application/json" } }));
    expect(main.systemInfo).toMatchObject({
      machineId: "machine-1", platform: "linux", arch: "x86_64", osType: "Linux",
      appDataDirPath: "/home/user/.local/share/TessavoForApps", networkInterfaces: INTERFACES,
    });
    expect(main.startTime).toBe(1700000000);
    expect(Object.keys(useSettingsStore().vendors)).toEqual(["firebase", "amplitude", "adobe", "piano", "branch"]);
    expect(main.feed.news).toHaveLength(1);
    expect(main.feed.versions.qimt).toEqual({ stable: null, beta: null, minimum_required: null });
    expect(main.updateStatus).toBe("none");
  });

  it.each([
    ["machine id", () => { fake.commands.get_machine_id = () => { throw "no id"; }; }, "Failed to read this device details.", undefined],
    ["start time", () => { fake.commands.get_app_start_time = () => { throw "clock"; }; }, "clock", "Failed to read the start time."],
    ["interfaces", () => { fake.commands.get_network_interfaces = () => { throw "nic"; }; }, "nic",
      "We couldn't detect your network interfaces. Please restart the app and try again."],
    ["settings path", () => { fake.dataDir = null; vi.spyOn(settingsStorage(), "init").mockRejectedValue(new Error("no data folder")); },
      "no data folder", "Failed to load settings."],
  ])("stops at a failed %s step with its texts and a trace id", async (_step, breakIt, message, userMessage) => {
    feedAnswers({});
    breakIt();
    const main = useMainStore();
    const error = await runInit(main);
    expect(error.message).toBe(message);
    expect(error.userMessage).toBe(userMessage);
    expect(error.traceId).toMatch(/^[0-9a-f]{32}$/);
    expect(main.state).toBe("loading");
  });

  it.each([
    ["a 500 answer", () => feedAnswers({ news: [] }, 500)],
    ["the JSON text null", () => feedAnswers("null")],
    ["a body that is not JSON", () => feedAnswers("<html>")],
    ["a body past the size cap", () => feedAnswers(JSON.stringify({ news: [], pad: "x".repeat(FEED_MAX_BYTES) }))],
    ["a body announced past the size cap", () => vi.stubGlobal("fetch", vi.fn(async () =>
      new Response("{}", { headers: { "Content-Length": String(FEED_MAX_BYTES + 1) } })))],
    ["a transport error", () => vi.stubGlobal("fetch", vi.fn(async () => { throw new TypeError("Load failed"); }))],
    ["no answer within 5 s", () => vi.stubGlobal("fetch", vi.fn((_url, init) => new Promise((_resolve, reject) => {
      init.signal.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
    })))],
  ])("fails start-up on %s", async (_name, arrange) => {
    arrange();
    const main = useMainStore();
    const result = main.init();
    await vi.advanceTimersByTimeAsync(5000);
    const error = await result;
    expect(error.message).toBe("Unable to reach our servers. Please try again later.");
    expect(error.userMessage).toBeUndefined();
  });

  it.each([
    ["required", { minimum_required: "2.1.0" }, [], "required", []],
    ["available with a banner", { stable: "2.0.4", minimum_required: "2.0.0" }, [], "available", ["update"]],
    ["none for a pre-release", { stable: "2.0.3-beta.1" }, [], "none", []],
    ["available for a fourth part", { stable: "2.0.3.1" }, [], "available", ["update"]],
    ["no banner over an enabled feed ad", { stable: "2.0.4" }, [{ id: "ad-slot-home-top", campaign: { id: "c" } }], "available", ["c"]],
    ["a banner after a disabled one", { stable: "2.0.4" }, [{ id: "ad-slot-home-top", enabled: false, campaign: { id: "c" } }], "available", ["c", "update"]],
  ])("version check: %s", async (_name, zorv, ads, status, campaigns) => {
    feedAnswers({ ads, versions: { zorv } });
    const main = useMainStore();
    expect(await runInit(main)).toBeNull();
    expect(main.updateStatus).toBe(status);
    expect(main.feed.ads.map((a) => a.campaign.id)).toEqual(campaigns);
  });

  it("starts with the good entries of a feed that also holds bad ones", async () => {
    const good = { id: "ad-slot-home-mid", type: "alert", text: "Kept" };
    feedAnswers({ news: [null, { title: "Kept", link: "https://n.example/" }], ads: [null, good],
      versions: { zorv: { stable: {}, minimum_required: "2.0.0" } } });
    const main = useMainStore();
    expect(await runInit(main)).toBeNull();
    expect(main.feed.news).toEqual([{ title: "Kept", link: "https://n.example/" }]);
    expect(main.feed.ads).toEqual([good]);
    expect(main.feed.versions.zorv).toEqual({ stable: null, beta: null, minimum_required: "2.0.0" });
    expect(main.updateStatus).toBe("none");
  });

  it("writes the update banner as the users see it", async () => {
    feedAnswers({ versions: { zorv: { stable: "2.0.4" } } });
    const main = useMainStore();
    await runInit(main);
    const banner = main.feed.ads[0];
    expect(banner).toMatchObject({
      id: "ad-slot-home-top", type: "alert", dismissable: false, cta: "Update now",
      campaign: { term: "2.0.3 > 2.0.4", content: "ad-slot-home-top", source: "app", medium: "banner", campaign: "update-available" },
      text: "A new version is ready! Update to 2.0.4 to get the latest features and fixes — you're currently on 2.0.3.",
    });
    expect(banner.destination_url).toMatch(/\/en$/);
  });
});

describe("main store proxy", () => {
  beforeEach(() => {
    resetFake();
    setActivePinia(createPinia());
  });

  it("builds rules for firebase with one custom rule (exact JSON)", () => {
    const settings = useSettingsStore();
    settings.vendors = {
      firebase: { enabled: true, customRules: [{ id: "u", match: { hosts: [{ op: "equals", value: "sgtm.example" }] } }], position: 0 },
      amplitude: { enabled: false, customRules: [], position: 1 },
      debug: { enabled: false, customRules: [{ id: "d", match: {} }] },
    };
    const rules = useMainStore().proxyRules;
    expect(rules.map((r) => [r.id, r.enabled, r.notes, r.action.vendor])).toEqual([
      [1, true, "Intercept Firebase Analytics", "firebase"],
      [2, true, "Custom rule", "firebase"],
      [3, false, "Intercept Amplitude HTTP API v2", "amplitude"],
      [4, false, "Intercept Adobe Analytics (AppMeasurement / Web SDK `/b/ss/` collection)", "adobe"],
      [5, false, rules[4].notes, "piano"],
      [6, false, rules[5].notes, "branch"],
    ]);
    expect(JSON.stringify(rules[1])).toBe(JSON.stringify({
      id: 2, priority: 1, enabled: true, notes: "Custom rule",
      match: { hosts: [{ op: "equals", value: "sgtm.example" }] },
      action: { proto: "firebase_analytics_request", hitType: "hit", vendor: "firebase" },
    }));
  });

  it("turns safe mode off whenever debug mode is on", () => {
    const settings = useSettingsStore();
    settings.debugMode = true;
    settings.safeMode = true;
    expect(useMainStore().proxyConfig).toMatchObject({ port: 0, host: "0.0.0.0", safeMode: false, debug: true, bypass: false });
  });

  it("starts the proxy, records the port and sends the configuration again", async () => {
    fake.commands.start_proxy = "7777";
    fake.commands.reload_proxy_config = "Config reloaded";
    const main = useMainStore();
    expect(await main.startProxy()).toBe("7777");
    expect(main.runtime.proxy).toMatchObject({ port: 7777, isStarting: false });
    expect(callsOf("reload_proxy_config")).toEqual([{ command: "reload_proxy_config", args: { config: main.proxyConfig } }]);
    expect(callsOf("start_proxy")[0].args.config).toEqual(main.proxyConfig);
  });

  it("answers -1 for a rejected start and leaves the port", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    fake.commands.start_proxy = () => { throw "No free port found in range 7777-7788"; };
    const main = useMainStore();
    expect(await main.startProxy()).toBe(-1);
    expect(main.runtime.proxy).toMatchObject({ port: -1, isStarting: false });
    expect(console.error).toHaveBeenCalledWith("[proxy] start_failed", "No free port found in range 7777-7788");
  });

  it("sends no reload while no port is known", async () => {
    await useMainStore().reloadProxyConfig();
    expect(callsOf("reload_proxy_config")).toEqual([]);
  });

  it.each([
    [{ running: true, port: null }, -1, true],
    [{ running: true, port: 7780 }, 7780, true],
    [{ running: false, port: null }, -1, false],
  ])("status %j gives port %i", async (status, port, running) => {
    fake.commands.get_proxy_status = status;
    const main = useMainStore();
    expect(await main.syncProxyStatus()).toBe(running);
    expect(main.runtime.proxy.port).toBe(port);
  });

  it("stops the proxy and forgets the port", async () => {
    fake.commands.stop_proxy = "Proxy stopped (was running on port 7777)";
    const main = useMainStore();
    main.runtime.proxy.port = 7777;
    expect(await main.stopProxy()).toBe(true);
    expect(main.runtime.proxy.port).toBe(-1);
  });
});

describe("main store checks", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    resetFake();
    setActivePinia(createPinia());
  });
  afterEach(() => vi.useRealTimers());

  it("retries the online check twice, 2 s apart", async () => {
    const answers = [false, false, true];
    fake.commands.get_online_status = () => answers.shift();
    const main = useMainStore();
    const result = main.checkOnlineStatus();
    await vi.advanceTimersByTimeAsync(1999);
    expect(callsOf("get_online_status")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(2001);
    expect(await result).toBe(true);
    expect(main.systemInfo.online).toBe(true);
  });

  it("fails after three offline answers", async () => {
    fake.commands.get_online_status = false;
    const result = useMainStore().checkOnlineStatus();
    result.catch(() => {});
    await vi.advanceTimersByTimeAsync(4000);
    await expect(result).rejects.toThrow("No internet connection detected. This tool requires an active connection to run.");
    expect(callsOf("get_online_status")).toHaveLength(3);
  });

  it.each([
    ["firewall off allows everything", { is_firewall_enabled: false, check_elevated: { is_elevated: true } },
      { isEnabled: false, isElevated: true, isAppAllowed: true, isPortAllowed: true }],
    ["firewall on asks for the program", { is_firewall_enabled: true, check_elevated: {}, check_firewall_app_status: { is_allowed: true }, check_port_firewall_status: { is_allowed: true } },
      { isEnabled: true, isElevated: false, isAppAllowed: true, isPortAllowed: true }],
    ["a failed program query counts as not allowed", { is_firewall_enabled: true, check_elevated: { is_elevated: false } },
      { isEnabled: true, isElevated: false, isAppAllowed: false, isPortAllowed: false }],
  ])("%s", async (_name, commands, expected) => {
    fake.commands = commands;
    const main = useMainStore();
    main.runtime.proxy.port = 7777;
    await main.checkFirewallState();
    expect(main.runtime.firewall).toEqual(expected);
  });
});

describe("firewall access", () => {
  let prompt;
  let dialog;
  beforeEach(() => {
    resetFake();
    setActivePinia(createPinia());
    prompt = vi.fn(async () => true);
    dialog = vi.fn(async () => true);
    connectMainStore({ promptModal: prompt, openDialog: dialog });
  });

  it("does nothing outside Windows", async () => {
    await useMainStore().ensureFirewallAccess();
    expect(fake.calls).toEqual([]);
  });

  it("asks, adds the rule and offers a restart as administrator when the rule could not be added", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    fake.commands = {
      is_firewall_enabled: true,
      check_elevated: { is_elevated: false },
      check_firewall_app_status: { is_allowed: false },
      add_firewall_rule_for_app: () => { throw "Access is denied"; },
      restart_as_admin: null,
    };
    const main = useMainStore();
    main.systemInfo.platform = "windows";
    await main.ensureFirewallAccess();
    expect(prompt).toHaveBeenCalledWith("FirewallAccessModal", {}, { backgroundClose: false });
    expect(dialog).toHaveBeenCalledWith(expect.objectContaining({ title: "Administrator rights needed", confirmText: "Restart as admin", cancelText: "Not now" }));
    expect(callsOf("restart_as_admin")).toHaveLength(1);
    expect(console.error).toHaveBeenCalledWith("[firewall] add_rule_failed", "Access is denied");
  });

  it("stops when the user declines or the program is already allowed", async () => {
    fake.commands = { is_firewall_enabled: true, check_elevated: {}, check_firewall_app_status: { is_allowed: true } };
    const main = useMainStore();
    main.systemInfo.platform = "windows";
    await main.ensureFirewallAccess();
    expect(prompt).not.toHaveBeenCalled();

    fake.commands.check_firewall_app_status = { is_allowed: false };
    prompt.mockResolvedValue(false);
    await main.ensureFirewallAccess();
    expect(callsOf("add_firewall_rule_for_app")).toEqual([]);
  });
});
