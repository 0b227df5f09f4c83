// The user's settings, loaded from and saved to the settings storage.
import { defineStore } from "pinia";
import { mergeInto, plainCopy } from "./merge.js";
import { settingsDefaults } from "./settingsSchema.js";
import { createSettingsStorage } from "./settingsStorage.js";
import { currentThemeId, setTheme as themeSetTheme } from "@/app/kit/theme.js";

export const SAVE_DELAY_MS = 200;

let storage = createSettingsStorage();
let autoSave = null;

// Tests and a page reload start from a new storage.
export function replaceSettingsStorage(next) {
  autoSave?.stop();
  autoSave = null;
  storage = next;
}

export function settingsStorage() {
  return storage;
}

// Saves the whole state once per burst of changes; saves never overlap, and a save that is
// still pending when the page goes away is started at once.
function startAutoSave(store) {
  let timer = null;
  let running = null;
  let again = false;

  const saveLatest = async () => {
    do {
      again = false;
      await storage.saveAll(plainCopy(store.$state));
    } while (again);
  };

  const flush = () => {
    clearTimeout(timer);
    timer = null;
    if (running) {
      again = true;
      return running;
    }
    running = saveLatest().finally(() => {
      running = null;
    });
    return running;
  };

  const unsubscribe = store.$subscribe(
    () => {
      clearTimeout(timer);
      timer = setTimeout(flush, SAVE_DELAY_MS);
    },
    { detached: true, flush: "sync" },
  );
  const onUnload = () => {
    if (timer !== null) flush();
  };
  window.addEventListener("pagehide", onUnload);
  window.addEventListener("beforeunload", onUnload);

  return {
    flush,
    idle: () => running ?? Promise.resolve(),
    stop() {
      clearTimeout(timer);
      unsubscribe();
      window.removeEventListener("pagehide", onUnload);
      window.removeEventListener("beforeunload", onUnload);
    },
  };
}

export function settingsAutoSave() {
  return autoSave;
}

const emptyVendor = () => ({ enabled: false, customRules: [] });

export const useSettingsStore = defineStore("settings", {
  state: () => settingsDefaults(),
  getters: {
    enabledVendors: (state) =>
      Object.entries(state.vendors)
        .filter(([, record]) => record?.enabled === true)
        .map(([key]) => key),
  },
  actions: {
    merge(change) {
      this.$patch((state) => mergeInto(state, change));
    },
    async load() {
      const record = await storage.init();
      this.merge(record);
      // Through the theme service, so the next first paint already has this theme.
      if (currentThemeId.value !== this.ui.theme) themeSetTheme(this.ui.theme);
      if (autoSave === null) autoSave = startAutoSave(this);
    },
    save(key, value) {
      this.merge({ [key]: value });
    },
    setTheme(id) {
      themeSetTheme(id);
      this.save("ui", { ...this.ui, theme: id });
    },
    setVendorEnabled(key, enabled) {
      const record = plainCopy(this.vendors[key]) ?? emptyVendor();
      this.save("vendors", { ...plainCopy(this.vendors), [key]: { ...record, enabled } });
    },
    addCustomVendorRule(key, match) {
      const record = plainCopy(this.vendors[key]) ?? emptyVendor();
      const customRules = [...(record.customRules ?? []), { id: crypto.randomUUID(), match: plainCopy(match) }];
      this.save("vendors", { ...plainCopy(this.vendors), [key]: { ...record, customRules } });
    },
    removeCustomVendorRule(key, id) {
      const record = this.vendors[key];
      if (!record || !Array.isArray(record.customRules)) return;
      const customRules = record.customRules.filter((rule) => rule.id !== id);
      this.save("vendors", { ...plainCopy(this.vendors), [key]: { ...plainCopy(record), customRules } });
    },
    syncVendorSettings(keys) {
      const vendors = {};
      keys.forEach((key, position) => {
        vendors[key] = { enabled: false, customRules: [], position, ...(plainCopy(this.vendors[key]) ?? {}) };
      });
      this.merge({ vendors });
    },
    async reset() {
      const defaults = await storage.reset();
      // Replace rather than merge, so the vendor records really go.
      this.$patch((state) => {
        for (const key of Object.keys(state)) delete state[key];
        Object.assign(state, defaults);
      });
      themeSetTheme(this.ui.theme);
    },
  },
});
