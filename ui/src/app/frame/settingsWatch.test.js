import { beforeEach, describe, expect, it, vi } from "vitest";
import { nextTick } from "vue";
import { createPinia, setActivePinia } from "pinia";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
import { callsOf, fake, resetFake } from "@/test/fakeBridge.js";
import { watchProxySettings } from "./settingsWatch.js";
import { useMainStore } from "@/app/stores/main.js";
import { useSettingsStore } from "@/app/stores/settings.js";

describe("settings watch", () => {
  let settings;
  let main;
  let stop;
  beforeEach(() => {
    resetFake();
    fake.commands.reload_proxy_config = "Config reloaded";
    setActivePinia(createPinia());
    settings = useSettingsStore();
    main = useMainStore();
    stop = watchProxySettings(settings, main);
  });

  it("sends nothing while the proxy is stopped", async () => {
    settings.save("bypass", true);
    await nextTick();
    await Promise.resolve();
    expect(callsOf("reload_proxy_config")).toEqual([]);
    stop();
  });

  it("sends one reload for changes made together, with the new configuration", async () => {
    main.runtime.proxy.port = 7777;
    settings.setVendorEnabled("firebase", true);
    settings.save("safeMode", false);
    await nextTick();
    await Promise.resolve();
    const calls = callsOf("reload_proxy_config");
    expect(calls).toHaveLength(1);
    expect(calls[0].args.config).toMatchObject({ safeMode: false });
    expect(calls[0].args.config.rules[0]).toMatchObject({ enabled: true, action: { vendor: "firebase" } });
    stop();
  });

  it("reacts to a nested change such as a new custom rule", async () => {
    main.runtime.proxy.port = 7777;
    settings.addCustomVendorRule("piano", { hosts: [] });
    await nextTick();
    await Promise.resolve();
    expect(callsOf("reload_proxy_config")).toHaveLength(1);
    stop();
  });
});
