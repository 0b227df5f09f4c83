// Where the settings live: the settings file through the shell's store plugin, else local
// storage, else memory for the rest of the page's life.
import { plainCopy } from "./merge.js";
import * as bridge from "@/app/platform/bridge.js";
import { dataPath } from "@/app/platform/dataPath.js";
import { SETTINGS_KEYS, checkStoredSettings, settingsDefaults } from "./settingsSchema.js";

export const LOCAL_KEY = "vqz-settings";

function readLocal() {
  try {
    const parsed = JSON.parse(localStorage.getItem(LOCAL_KEY) ?? "{}");
    return parsed && typeof parsed === "object" ? parsed : {};
  } catch {
    return {};
  }
}

function writeLocal(record) {
  try {
    localStorage.setItem(LOCAL_KEY, JSON.stringify(record));
    return true;
  } catch {
    return false;
  }
}

export function createSettingsStorage() {
  const storage = {
    mode: "file",
    store: null,
    current: null,
    defaults: settingsDefaults(),

    async init() {
      const path = await dataPath("settings.json");
      let read;
      try {
        storage.store = await bridge.loadStore(path, { autoSave: false });
        read = Object.fromEntries(await storage.store.entries());
        storage.mode = "file";
      } catch (error) {
        console.error("[settings] file read failed, using localStorage:", error);
        storage.store = null;
        storage.mode = "local";
        read = readLocal();
      }
      const { checked, rejected } = checkStoredSettings(read);
      if (rejected.length) console.warn("[settings] ignoring stored values of the wrong type:", rejected.join(", "));
      storage.current = { ...settingsDefaults(), ...checked };

      if (storage.mode === "file") {
        try {
          for (const key of await storage.store.keys()) {
            if (!SETTINGS_KEYS.includes(key)) await storage.store.delete(key);
          }
          await writeAllKeys(storage.current);
        } catch (error) {
          console.error("[settings] file write failed, using localStorage:", error);
          storage.store = null;
          storage.mode = writeLocal(storage.current) ? "local" : "memory";
        }
      } else if (storage.mode === "local" && !writeLocal(storage.current)) {
        storage.mode = "memory";
      }
      return plainCopy(storage.current);
    },

    async saveAll(record) {
      storage.current = plainCopy(record);
      if (storage.mode === "file") {
        try {
          await writeAllKeys(storage.current);
          return;
        } catch (error) {
          console.error("[settings] file saveAll failed, using localStorage:", error);
          storage.store = null;
          storage.mode = "local";
        }
      }
      if (storage.mode !== "memory") writeLocal(storage.current);
    },

    async reset() {
      storage.current = settingsDefaults();
      if (storage.mode === "file") {
        try {
          await storage.store.clear();
          await writeAllKeys(storage.current);
          return plainCopy(storage.current);
        } catch (error) {
          console.error("[settings] file reset failed, using localStorage:", error);
          storage.store = null;
          storage.mode = "local";
        }
      }
      writeLocal(storage.current);
      return plainCopy(storage.current);
    },
  };

  async function writeAllKeys(record) {
    for (const [key, value] of Object.entries(record)) await storage.store.set(key, value);
    await storage.store.save();
  }

  return storage;
}
