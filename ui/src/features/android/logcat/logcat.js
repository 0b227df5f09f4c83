// The logcat capture of Firebase hits: one adb logcat child at a time, its bundles filed as
// Firebase hits of a new report page named after the package.
import { reactive } from "vue";
import { useMainStore } from "@/app/stores/main.js";
import { adbCommand } from "@/features/android/adb.js";
import { addHit, newReportPage } from "@/features/report/pages.js";
import { buildFirebaseHit, measurementDomain } from "./firebaseHit.js";
import { createLineQueue } from "./lineQueue.js";
import { createLogcatReader } from "./logcatReader.js";

export { parseFirebaseBundle } from "./firebaseBundle.js";
export { createLogcatReader } from "./logcatReader.js";

// Files the hit and answers the report store's own (reactive) object, so a later status change
// shows in the view.
export function fileFirebaseHit(bundle, upload) {
  const hit = reactive(buildFirebaseHit(bundle, upload, { domain: measurementDomain(), now: new Date(), id: crypto.randomUUID() }));
  addHit("firebase", hit);
  return hit;
}

const asText = (data) => (typeof data === "string" ? data : new TextDecoder().decode(new Uint8Array(data)));

function createCapture() {
  let child = null;
  let generation = 0;
  let unloadHookInstalled = false;

  function killOnUnload() {
    const running = child;
    child = null;
    generation += 1;
    if (!running) return;
    Promise.resolve()
      .then(() => running.kill())
      .catch((error) => console.debug("[logcat] unload kill failed", error));
  }

  function installUnloadHook() {
    if (unloadHookInstalled || typeof window === "undefined") return;
    unloadHookInstalled = true;
    window.addEventListener("beforeunload", killOnUnload);
    window.addEventListener("pagehide", killOnUnload);
  }

  async function stop() {
    generation += 1;
    const running = child;
    child = null;
    if (!running) return;
    try {
      await running.kill();
    } catch (error) {
      console.debug("[logcat] kill failed", error);
    }
  }

  async function start() {
    installUnloadHook();
    await stop();
    const mine = generation;
    const main = useMainStore();
    const { activeTransportId, activePackageName } = main.runtime.adb;
    if (!activeTransportId || !activePackageName) return;
    newReportPage({ url: activePackageName });
    const reader = createLogcatReader({ fileHit: fileFirebaseHit, selectedPackage: () => main.runtime.adb.activePackageName });
    // Output of a child that was replaced meanwhile is not ours any more.
    const current = () => generation === mine;
    const lines = createLineQueue((line) => (current() ? reader.feed(`${line}\n`) : lines.close()));
    try {
      const command = adbCommand(["-t", String(activeTransportId), "logcat", "-s", "FA", "FA-SVC"]);
      command.on("error", (error) => console.error(`[logcat] error: ${error}`));
      // The shell hands over one line per event, without its line end.
      command.stdout.on("data", (line) => current() && lines.push(asText(line)));
      let closed = false;
      command.on("close", () => {
        closed = true;
        if (current()) child = null;
      });
      const spawned = await command.spawn();
      if (!current()) await Promise.resolve().then(() => spawned.kill()).catch((error) => console.debug("[logcat] kill failed", error));
      else if (!closed) child = spawned;
    } catch (error) {
      console.error(`[logcat] error: ${error}`);
    }
  }

  return { start, stop, isRunning: () => child !== null };
}

const capture = createCapture();

export const startLogcatCapture = () => capture.start();
export const stopLogcatCapture = () => capture.stop();
export const isLogcatRunning = () => capture.isRunning();
