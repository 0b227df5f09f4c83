import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defineComponent, h, nextTick } from "vue";
import { mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
vi.mock("@/features/android/adb.js", () => ({ adbCommand: vi.fn() }));
// Lines are handled as they are pushed: how a burst is spread over turns is the queue's own test.
vi.mock("./lineQueue.js", () => ({
  createLineQueue: (handle) => ({ push: handle, close() {}, pending: () => 0 }),
}));
import { EventEmitter } from "@/shell/shell.js";
import { adbCommand } from "@/features/android/adb.js";
import { useMainStore } from "@/app/stores/main.js";
import { useReportStore } from "@/features/report/store.js";
import { useVendorHits } from "@/features/report/useReport.js";
import { isLogcatRunning, startLogcatCapture, stopLogcatCapture } from "./logcat.js";

// A spawnable adb command like the shell's: events on itself and on stdout, a child to kill.
function fakeCommand({ killFails = false } = {}) {
  const command = new EventEmitter();
  command.stdout = new EventEmitter();
  command.stderr = new EventEmitter();
  command.child = { kill: vi.fn(async () => { if (killFails) throw new Error("no such process"); }) };
  command.spawn = vi.fn(async () => command.child);
  return command;
}

const line = (message, pid = "77") => `05-17 10:11:12.345  ${pid}  78 V FA-SVC: ${message}`;
const bundleLines = (appId) => ["bundle {", `app_id: ${appId}`, "event {", "name: purchase", "}", "}"].map((m) => line(m));
const firebaseHits = () => useReportStore().pages[0]?.vendors.firebase?.data?.hits ?? [];

let commands;
beforeEach(() => {
  setActivePinia(createPinia());
  commands = [];
  adbCommand.mockImplementation(() => {
    const command = fakeCommand();
    commands.push(command);
    return command;
  });
  vi.spyOn(console, "debug").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(async () => {
  await stopLogcatCapture();
});

function select(transportId, packageName) {
  Object.assign(useMainStore().runtime.adb, { activeTransportId: transportId, activePackageName: packageName });
}

describe("logcat capture", () => {
  it.each([
    ["no device", null, "com.shop"],
    ["no package", "3", null],
  ])("starts nothing with %s selected", async (_case, id, name) => {
    select(id, name);
    await startLogcatCapture();
    expect(adbCommand).not.toHaveBeenCalled();
    expect(isLogcatRunning()).toBe(false);
  });

  it("follows the device log into a fresh report page named after the package", async () => {
    useReportStore().addPage({ id: "old", url: "x", vendors: {}, events: [] });
    select("3", "com.shop");
    await startLogcatCapture();
    expect(adbCommand).toHaveBeenCalledWith(["-t", "3", "logcat", "-s", "FA", "FA-SVC"]);
    expect(useReportStore().pages.map((p) => p.url)).toEqual(["com.shop"]);
    for (const text of [...bundleLines("com.shop"), ...bundleLines("com.other")]) commands[0].stdout.emit("data", text);
    expect(firebaseHits()).toHaveLength(1);
    expect(JSON.parse(firebaseHits()[0].request.postData.text)).toEqual({ bundles: [{ app_id: "com.shop", events: [{ name: "purchase" }] }] });
  });

  it("sets the upload status on the stored hit, and a view of the store shows it", async () => {
    select("3", "com.shop");
    await startLogcatCapture();
    bundleLines("com.shop").forEach((text) => commands[0].stdout.emit("data", text));
    const StatusView = defineComponent({
      setup() {
        const hits = useVendorHits({ pageIndex: 0 }, "firebase");
        return () => h("span", hits.value.map((hit) => hit.response.status).join(","));
      },
    });
    const view = mount(StatusView);
    expect(view.text()).toBe("0");
    commands[0].stdout.emit("data", line("Network upload successful. uploadAttempted: 204"));
    await nextTick();
    expect(view.text()).toBe("204");
    expect(firebaseHits()[0].response.status).toBe(204);
  });

  it("kills the previous child on a new start and ignores what it still prints", async () => {
    select("3", "com.shop");
    await startLogcatCapture();
    select("4", "com.next");
    await startLogcatCapture();
    expect(commands[0].child.kill).toHaveBeenCalledTimes(1);
    bundleLines("com.next").forEach((text) => commands[0].stdout.emit("data", text));
    expect(firebaseHits()).toHaveLength(0);
    bundleLines("com.next").forEach((text) => commands[1].stdout.emit("data", text));
    expect(firebaseHits()).toHaveLength(1);
  });

  it("kills a child whose spawn finishes after a newer start", async () => {
    select("3", "com.shop");
    let finishSpawn;
    adbCommand.mockImplementationOnce(() => {
      const command = fakeCommand();
      command.spawn = () => new Promise((resolve) => { finishSpawn = () => resolve(command.child); });
      commands.push(command);
      return command;
    });
    const first = startLogcatCapture();
    await vi.waitFor(() => expect(finishSpawn).toBeTypeOf("function"));
    await startLogcatCapture();
    finishSpawn();
    await first;
    expect(commands[0].child.kill).toHaveBeenCalledTimes(1);
    expect(commands[1].child.kill).not.toHaveBeenCalled();
    expect(isLogcatRunning()).toBe(true);
  });

  it("logs a failed kill at debug level and forgets a child that ended", async () => {
    select("3", "com.shop");
    adbCommand.mockImplementationOnce(() => {
      const command = fakeCommand({ killFails: true });
      commands.push(command);
      return command;
    });
    await startLogcatCapture();
    await stopLogcatCapture();
    expect(console.debug).toHaveBeenCalledWith("[logcat] kill failed", expect.any(Error));
    await startLogcatCapture();
    commands[1].emit("close", { code: 0, signal: null });
    expect(isLogcatRunning()).toBe(false);
    commands[1].emit("error", "device gone");
    expect(console.error).toHaveBeenCalledWith("[logcat] error: device gone");
  });

  it("kills the child when the page unloads", async () => {
    select("3", "com.shop");
    await startLogcatCapture();
    window.dispatchEvent(new Event("pagehide"));
    await Promise.resolve();
    expect(commands[0].child.kill).toHaveBeenCalledTimes(1);
    expect(isLogcatRunning()).toBe(false);
  });
});
