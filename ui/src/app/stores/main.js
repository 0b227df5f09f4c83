// Shared state outside the settings: start-up, feed, runtime, errors and the proxy actions.
import { defineStore } from "pinia";
import * as bridge from "@/app/platform/bridge.js";
import { appConfig } from "@/app/config.js";
import { packageVersion } from "@/app/packageInfo.js";
import { currentTraceId, reportError, setReportUser } from "@/app/platform/errorReport.js";
import { vendorInChannel, vendorRegistry } from "@/features/vendors/registry.js";
import { useSettingsStore } from "./settings.js";
import { AppError, messageOf, withUserMessage } from "./appError.js";
import { buildProxyConfig, buildProxyRules } from "./proxyRules.js";
import { applyFeedBody, fetchFeedBody, needsUpdateBanner, updateBanner } from "./feed.js";
import { updateStatusFor } from "./versions.js";
import { dataPath } from "@/app/platform/dataPath.js";

export const STARTUP_FLOOR_MS = 3500;
export const ONLINE_RETRY_MS = 2000;

let router = null;
let openPrompt = null;
let openDialog = null;

// The router and the modal service are installed after the stores exist.
export function connectMainStore({ router: r, promptModal, openDialog: dialog }) {
  router = r ?? router;
  openPrompt = promptModal ?? openPrompt;
  openDialog = dialog ?? openDialog;
}

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export const useMainStore = defineStore("main", {
  state: () => ({
    version: packageVersion,
    updateStatus: "none",
    channel: "stable",
    platforms: ["android", "ios"],
    state: "uninitialized",
    error: null,
    startTime: 0,
    systemInfo: {
      machineId: null,
      eol: "",
      arch: "",
      platform: bridge.osPlatform(),
      osType: "",
      osVersion: "",
      family: "",
      exeExtension: "",
      online: false,
      networkInterfaces: [],
      appDataDirPath: null,
    },
    runtime: {
      adb: { devices: [], activeTransportId: null, activePackageName: null, packagesByDevice: {} },
      proxy: { port: -1, isStarting: false, config: { port: 0, host: "0.0.0.0" } },
      firewall: { isEnabled: false, isElevated: false, isPortAllowed: false, isAppAllowed: false },
      currentDebuggingMethod: null,
      shownAdIds: {},
    },
    feed: {
      news: [],
      ads: [],
      versions: {
        zorv: { stable: null, beta: null, minimum_required: null },
        qimt: { stable: null, beta: null, minimum_required: null },
      },
    },
  }),

  getters: {
    activeDevice(state) {
      const id = state.runtime.adb.activeTransportId;
      return state.runtime.adb.devices.find((d) => d.transportId === id) ?? null;
    },
    activePackage(state) {
      const { activeTransportId, activePackageName, packagesByDevice } = state.runtime.adb;
      if (!activeTransportId) return null;
      const entry = packagesByDevice[activeTransportId];
      if (!entry) return null;
      return entry.packages.find((p) => p.name === activePackageName) ?? null;
    },
    availableVendors(state) {
      return vendorRegistry.filter(
        (v) => vendorInChannel(v, state.channel) && v.platforms.some((p) => state.platforms.includes(p)),
      );
    },
    proxyRules(state) {
      const settings = useSettingsStore();
      return buildProxyRules(vendorRegistry, state.channel, settings.enabledVendors, settings.vendors);
    },
    proxyConfig(state) {
      const settings = useSettingsStore();
      return buildProxyConfig(state.runtime.proxy.config, this.proxyRules, settings.$state, settings.enabledVendors);
    },
  },

  actions: {
    async init() {
      this.state = "loading";
      const floor = wait(STARTUP_FLOOR_MS);
      let failure = null;
      try {
        await this.runStartupSteps();
      } catch (error) {
        failure = error instanceof Error ? error : new AppError(messageOf(error));
        failure.traceId = currentTraceId();
        reportError(failure);
      }
      await floor;
      return failure;
    },

    async runStartupSteps() {
      try {
        this.systemInfo.machineId = await bridge.invoke("get_machine_id");
      } catch (cause) {
        throw new AppError("Failed to read this device details.", { cause });
      }
      try {
        Object.assign(this.systemInfo, await bridge.osInfo());
        this.systemInfo.appDataDirPath = await dataPath();
        const { eol, arch, platform, osType, osVersion, family, exeExtension, appDataDirPath, machineId } = this.systemInfo;
        setReportUser({ id: machineId, eol, arch, platform, osType, osVersion, family, exeExtension, appDataDirPath });
      } catch (cause) {
        throw withUserMessage(cause, "Failed to read the system information.");
      }
      try {
        this.startTime = await bridge.invoke("get_app_start_time");
      } catch (cause) {
        throw withUserMessage(cause, "Failed to read the start time.");
      }
      try {
        await this.loadSettings();
      } catch (cause) {
        throw withUserMessage(cause, "Failed to load settings.");
      }
      await this.fetchNetworkInterfaces();
      await this.fetchFeed();
    },

    async loadSettings() {
      const settings = useSettingsStore();
      await settings.load();
      settings.syncVendorSettings(this.availableVendors.map((v) => v.key));
    },

    async fetchNetworkInterfaces() {
      try {
        this.systemInfo.networkInterfaces = await bridge.invoke("get_network_interfaces");
      } catch (cause) {
        throw withUserMessage(cause, "We couldn't detect your network interfaces. Please restart the app and try again.");
      }
    },

    async fetchFeed() {
      const body = await fetchFeedBody(`${appConfig.apiBaseUrl}/feed`);
      applyFeedBody(this.feed, body);
      this.updateStatus = updateStatusFor(this.version, this.feed.versions.zorv ?? {});
      this.attachUpdateBanner();
      this.state = "loaded";
    },

    attachUpdateBanner() {
      if (!needsUpdateBanner(this.updateStatus, this.feed.ads)) return;
      this.feed.ads.push(updateBanner(this.version, this.feed.versions.zorv.stable, appConfig.websiteUrl));
    },

    becomeReady() {
      if (this.state !== "ready") this.state = "ready";
    },

    setError(record) {
      this.error = { ...record, traceId: record.traceId || crypto.randomUUID() };
      this.state = "error";
      router?.replace("/error");
    },

    markAdShown(id) {
      this.runtime.shownAdIds = { ...this.runtime.shownAdIds, [id]: true };
    },

    async setVendorEnabled(key, enabled) {
      useSettingsStore().setVendorEnabled(key, enabled);
    },

    async startProxy() {
      this.runtime.proxy.isStarting = true;
      try {
        const answer = await bridge.invoke("start_proxy", { config: this.proxyConfig });
        if (answer) this.runtime.proxy.port = Number(answer);
        await this.reloadProxyConfig();
        return answer;
      } catch (error) {
        console.error("[proxy] start_failed", error);
        return -1;
      } finally {
        this.runtime.proxy.isStarting = false;
      }
    },

    async reloadProxyConfig() {
      if (!(this.runtime.proxy.port > 0)) return;
      try {
        await bridge.invoke("reload_proxy_config", { config: this.proxyConfig });
      } catch (error) {
        console.error("[proxy] reload_failed", error);
      }
    },

    async stopProxy() {
      this.runtime.proxy.isStarting = true;
      try {
        await bridge.invoke("stop_proxy");
        this.runtime.proxy.port = -1;
        return true;
      } catch {
        return false;
      } finally {
        this.runtime.proxy.isStarting = false;
      }
    },

    async syncProxyStatus() {
      try {
        const status = await bridge.invoke("get_proxy_status");
        this.runtime.proxy.port = status?.running === true && status.port != null ? status.port : -1;
        return status?.running === true;
      } catch (error) {
        console.error("[proxy] status_failed", error);
        this.runtime.proxy.port = -1;
        return false;
      }
    },

    async checkFirewallState() {
      const firewall = this.runtime.firewall;
      const port = this.runtime.proxy.port;
      try {
        const [enabled, elevated, portStatus] = await Promise.allSettled([
          bridge.invoke("is_firewall_enabled"),
          bridge.invoke("check_elevated"),
          port > 0 ? bridge.invoke("check_port_firewall_status", { port }) : Promise.resolve(null),
        ]);
        if (enabled.status === "fulfilled") firewall.isEnabled = enabled.value === true;
        if (elevated.status === "fulfilled") firewall.isElevated = elevated.value?.is_elevated === true;
        if (portStatus.status === "fulfilled" && portStatus.value) firewall.isPortAllowed = portStatus.value.is_allowed === true;
        if (firewall.isEnabled) {
          try {
            const app = await bridge.invoke("check_firewall_app_status");
            firewall.isAppAllowed = app?.is_allowed === true;
          } catch {
            firewall.isAppAllowed = false;
          }
        } else {
          firewall.isAppAllowed = true;
          firewall.isPortAllowed = true;
        }
      } catch {
        Object.assign(firewall, { isEnabled: false, isElevated: false, isPortAllowed: false, isAppAllowed: false });
      }
    },

    async addFirewallRule() {
      let added = false;
      try {
        await bridge.invoke("add_firewall_rule_for_app");
        added = true;
      } catch (error) {
        console.error("[firewall] add_rule_failed", error);
      }
      await this.checkFirewallState();
      return added;
    },

    async ensureFirewallAccess() {
      if (this.systemInfo.platform !== "windows") return;
      await this.checkFirewallState();
      if (!this.runtime.firewall.isEnabled || this.runtime.firewall.isAppAllowed) return;
      const allow = await openPrompt?.("FirewallAccessModal", {}, { backgroundClose: false });
      if (allow !== true) return;
      await this.addFirewallRule();
      if (this.runtime.firewall.isAppAllowed || this.runtime.firewall.isElevated) return;
      const restart = await openDialog?.({
        title: "Administrator rights needed",
        message: "The firewall rule could not be added. Restart Tessavo as administrator to add it?",
        variant: "warning",
        confirmText: "Restart as admin",
        cancelText: "Not now",
      });
      if (restart !== true) return;
      try {
        await bridge.invoke("restart_as_admin");
      } catch (error) {
        console.error("[firewall] restart_failed", error);
      }
    },

    async checkOnlineStatus() {
      let online = false;
      for (let attempt = 1; attempt <= 3; attempt++) {
        online = (await bridge.invoke("get_online_status")) === true;
        if (online || attempt === 3) break;
        await wait(ONLINE_RETRY_MS);
      }
      this.systemInfo.online = online;
      if (!online) throw new Error("No internet connection detected. This tool requires an active connection to run.");
      return true;
    },
  },
});
