import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createPinia, setActivePinia } from "pinia";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
import { fake, resetFake } from "@/test/fakeBridge.js";
import { replaceSettingsStorage, settingsStorage, useSettingsStore } from "./settings.js";
import { createSettingsStorage } from "./settingsStorage.js";
import { currentThemeId } from "@/app/kit/theme.js";
import { brokenStorage } from "@/test/brokenStorage.js";

const FILE = "/home/user/.local/share/TessavoForApps/settings.json";
const DEFAULTS = {
  ui: { theme: "vqz-light", layout: "rounded", zoom: 100 },
  vendors: {},
  safeMode: true,
  debugMode: false,
  bypass: false,
  hasSeenOnboarding: false,
};

async function started(file) {
  if (file !== undefined) fake.files.set(FILE, file);
  const settings = useSettingsStore();
  await settings.load();
  return settings;
}

describe("settings store", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    resetFake();
    localStorage.clear();
    setActivePinia(createPinia());
    replaceSettingsStorage(createSettingsStorage());
    currentThemeId.value = "vqz-light";
  });
  afterEach(() => {
    replaceSettingsStorage(createSettingsStorage());
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it("creates the file with the defaults on a first start, then the vendor records", async () => {
    const settings = await started();
    expect(fake.files.get(FILE)).toEqual(DEFAULTS);
    settings.syncVendorSettings(["firebase", "amplitude", "adobe"]);
    await vi.advanceTimersByTimeAsync(200);
    expect(fake.files.get(FILE).vendors).toEqual({
      firebase: { enabled: false, customRules: [], position: 0 },
      amplitude: { enabled: false, customRules: [], position: 1 },
      adobe: { enabled: false, customRules: [], position: 2 },
    });
  });

  it("drops unknown keys and keeps defaults for members a stored ui lacks", async () => {
    const settings = await started({ extra: 1, ui: { theme: "vqz-dark" } });
    expect(fake.files.get(FILE)).not.toHaveProperty("extra");
    expect(settings.ui).toEqual({ theme: "vqz-dark", layout: "rounded", zoom: 100 });
    expect(currentThemeId.value).toBe("vqz-dark");
    expect(localStorage.getItem("vqz-theme")).toBe("vqz-dark");
  });

  it("keeps stored vendor members and leaves vendors it does not offer alone", async () => {
    const settings = await started({
      vendors: { firebase: { enabled: true, customRules: [], position: 7 }, old: { enabled: true, customRules: [], position: 3 } },
    });
    settings.syncVendorSettings(["amplitude", "firebase"]);
    await vi.advanceTimersByTimeAsync(200);
    expect(fake.files.get(FILE).vendors).toEqual({
      firebase: { enabled: true, customRules: [], position: 7 },
      old: { enabled: true, customRules: [], position: 3 },
      amplitude: { enabled: false, customRules: [], position: 0 },
    });
    expect(settings.enabledVendors).toEqual(["firebase", "old"]);
  });

  it("keeps stored values of the wrong type away from the state", async () => {
    const settings = await started({ safeMode: "false", debugMode: 1, vendors: { firebase: { enabled: "true" } } });
    expect(settings.safeMode).toBe(true);
    expect(settings.debugMode).toBe(false);
    expect(settings.vendors.firebase.enabled).toBe(false);
    expect(fake.files.get(FILE).safeMode).toBe(true);
  });

  it("saves a burst of changes once, 200 ms after the last", async () => {
    const settings = await started();
    const saveAll = vi.spyOn(settingsStorage(), "saveAll");
    for (let i = 0; i < 3; i++) {
      settings.save("safeMode", !settings.safeMode);
      await vi.advanceTimersByTimeAsync(40);
    }
    expect(saveAll).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(159);
    expect(saveAll).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(saveAll).toHaveBeenCalledTimes(1);
    expect(fake.files.get(FILE).safeMode).toBe(false);
  });

  it("never runs the saves of two bursts at the same time", async () => {
    const settings = await started();
    const storage = settingsStorage();
    const original = storage.saveAll.bind(storage);
    let running = 0;
    let most = 0;
    vi.spyOn(storage, "saveAll").mockImplementation(async (record) => {
      running += 1;
      most = Math.max(most, running);
      await new Promise((resolve) => setTimeout(resolve, 500));
      await original(record);
      running -= 1;
    });
    settings.save("bypass", true);
    await vi.advanceTimersByTimeAsync(250);
    settings.save("hasSeenOnboarding", true);
    await vi.advanceTimersByTimeAsync(250);
    settings.save("debugMode", true);
    await vi.advanceTimersByTimeAsync(2000);
    expect(most).toBe(1);
    expect(fake.files.get(FILE)).toMatchObject({ bypass: true, hasSeenOnboarding: true, debugMode: true });
  });

  it("starts a pending save when the page is hidden", async () => {
    const settings = await started();
    settings.save("bypass", true);
    window.dispatchEvent(new Event("pagehide"));
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.files.get(FILE).bypass).toBe(true);
  });

  it("falls back to local storage when the file cannot be read", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.storeFailures.entries = "locked";
    localStorage.setItem("vqz-settings", JSON.stringify({ bypass: true }));
    const settings = await started();
    expect(settings.bypass).toBe(true);
    expect(error).toHaveBeenCalledTimes(1);
    expect(error).toHaveBeenCalledWith("[settings] file read failed, using localStorage:", "locked");
    settings.save("safeMode", false);
    await vi.advanceTimersByTimeAsync(200);
    expect(JSON.parse(localStorage.getItem("vqz-settings"))).toMatchObject({ bypass: true, safeMode: false });
    expect(settingsStorage().mode).toBe("local");
  });

  it("treats local-storage text that is not JSON as nothing stored", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    fake.storeFailures.load = "no store";
    localStorage.setItem("vqz-settings", "{not json");
    const settings = await started();
    expect(settings.$state).toEqual(DEFAULTS);
  });

  it("switches to local storage when the file cannot be written, and to memory when that fails too", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fake.storeFailures.save = "disk full";
    await started();
    expect(error).toHaveBeenCalledWith("[settings] file write failed, using localStorage:", "disk full");
    expect(settingsStorage().mode).toBe("local");
    expect(JSON.parse(localStorage.getItem("vqz-settings"))).toEqual(DEFAULTS);

    setActivePinia(createPinia());
    replaceSettingsStorage(createSettingsStorage());
    vi.stubGlobal("localStorage", brokenStorage);
    const settings = await started();
    expect(settingsStorage().mode).toBe("memory");
    settings.save("bypass", true);
    await vi.advanceTimersByTimeAsync(200);
    expect(settings.bypass).toBe(true);
  });

  it("fails the load when the data folder cannot be resolved", async () => {
    fake.commands = {};
    const bridge = await import("@/test/fakeBridge.js");
    vi.spyOn(bridge, "dataDir").mockRejectedValue(new Error("no data folder"));
    await expect(useSettingsStore().load()).rejects.toThrow("no data folder");
  });

  it("adds custom rules to a vendor without a record and removes them by id", async () => {
    const settings = await started();
    settings.addCustomVendorRule("piano", { hosts: [{ op: "equals", value: "a.example" }] });
    settings.addCustomVendorRule("piano", { hosts: [{ op: "equals", value: "b.example" }] });
    const record = settings.vendors.piano;
    expect(record.enabled).toBe(false);
    expect(record.customRules.map((r) => r.match.hosts[0].value)).toEqual(["a.example", "b.example"]);
    expect(record.customRules[0].id).toMatch(/^[0-9a-f-]{36}$/);
    expect(record.customRules[0].id).not.toBe(record.customRules[1].id);

    settings.removeCustomVendorRule("piano", record.customRules[0].id);
    settings.removeCustomVendorRule("nobody", "x");
    expect(settings.vendors.piano.customRules.map((r) => r.match.hosts[0].value)).toEqual(["b.example"]);
    expect(settings.vendors).not.toHaveProperty("nobody");
  });

  it("enables a vendor keeping its other members", async () => {
    const settings = await started({ vendors: { adobe: { enabled: false, customRules: [{ id: "1", match: {} }], position: 2 } } });
    settings.setVendorEnabled("adobe", true);
    settings.setVendorEnabled("branch", true);
    expect(settings.vendors.adobe).toEqual({ enabled: true, customRules: [{ id: "1", match: {} }], position: 2 });
    expect(settings.vendors.branch).toEqual({ enabled: true, customRules: [] });
  });

  it("reset brings back the defaults, vendor records included", async () => {
    const settings = await started({ vendors: { adobe: { enabled: true, customRules: [], position: 2 } }, ui: { theme: "vqz-dark" }, bypass: true });
    await settings.reset();
    expect(settings.$state).toEqual(DEFAULTS);
    expect(currentThemeId.value).toBe("vqz-light");
    await vi.advanceTimersByTimeAsync(200);
    expect(fake.files.get(FILE)).toEqual(DEFAULTS);
  });

  it("setTheme saves the theme into ui and remembers it for the next first paint", async () => {
    const settings = await started();
    settings.setTheme("vqz-github-light");
    expect(settings.ui).toEqual({ theme: "vqz-github-light", layout: "rounded", zoom: 100 });
    expect(localStorage.getItem("vqz-theme")).toBe("vqz-github-light");
  });
});
