import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises, mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
vi.mock("@/app/kit/modal.js", async () => ({ ...(await import("@/test/fakeModals.js")), popModal: vi.fn() }));
vi.mock("@/features/android/linking/pairingQr.js", () => ({ drawPairingQr: vi.fn(async () => {}) }));
// The real adb operations, over the fake sidecar; a test can make one throw.
vi.mock("@/features/android/adb.js", async (importOriginal) => {
  const real = await importOriginal();
  return { ...real, adbPair: vi.fn(real.adbPair), adbConnect: vi.fn(real.adbConnect) };
});
import { callsOf, deliver, fake, resetFake } from "@/test/fakeBridge.js";
import { popModal } from "@/app/kit/modal.js";
import { useMainStore } from "@/app/stores/main.js";
import { adbConnect, adbPair } from "@/features/android/adb.js";
import { drawPairingQr } from "@/features/android/linking/pairingQr.js";
import AndroidLinkingModal from "./AndroidLinkingModal.vue";

const out = (stdout, code = 0) => ({ code, signal: null, stdout, stderr: "" });
const PAIRED = out("Successfully paired to 192.168.1.20:37123 [guid=adb-R58M12-abc]\n");
const WRONG_CODE = out("Failed: Wrong password or connection was dropped.\n", 1);
const CONNECTED = out("connected to 192.168.1.20:43567\n");
const REFUSED = out("failed to connect to '192.168.1.20:43567': Connection refused\n", 1);
const LISTING = [out("List of devices attached\n192.168.1.20:43567 device product:p model:Pixel_8 device:d transport_id:7\n"), out("15"), out("35"), out("MemTotal: 7900000 kB")];

const FOUND = "mdns_device_found";
const byTestId = (wrapper, id) => wrapper.find(`[data-testid="${id}"]`);
const text = (wrapper, id) => byTestId(wrapper, id).text();
const listenerCount = () => fake.listeners.get(FOUND)?.size ?? 0;
const stopsSent = () => fake.emitted.filter((e) => e.event === "stop_mdns_service").length;
const adbArgs = () => fake.sidecarRuns.map((run) => run.args);
const drawnTexts = () => drawPairingQr.mock.calls.map(([canvas, content]) => [canvas.id, content]);

let wrapper;
async function open() {
  const pinia = createPinia();
  setActivePinia(pinia);
  wrapper = mount(AndroidLinkingModal, { global: { plugins: [pinia] } });
  await flushPromises();
  return wrapper;
}
async function found(payload) {
  deliver(FOUND, payload);
  await flushPromises();
}
async function click(id) {
  await byTestId(wrapper, id).trigger("click");
  await flushPromises();
}
async function type(id, value) {
  await byTestId(wrapper, id).setValue(value);
}
// The service name and password of the QR code last drawn (or the one at `index`), read back from its text.
const qrCode = (index = -1) => {
  const [, serviceName, password] = /^WIFI:T:ADB;S:([^;]*);P:([^;]*);;$/.exec(drawPairingQr.mock.calls.at(index)[1]);
  return { serviceName, password };
};
const qrPassword = () => qrCode().password;
const discoveredNames = () => callsOf("discover_network_devices").map((call) => call.args.instanceName);

async function pairByQr(address = "192.168.1.20") {
  fake.sidecarResults = [PAIRED];
  await found([address, "37123", "adb-R58M12-abc._adb-tls-pairing._tcp.local."]);
}

describe("Link Android Device", () => {
  beforeEach(() => {
    vi.clearAllMocks();
    resetFake();
    fake.commands.discover_network_devices = null;
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    wrapper?.unmount();
    wrapper = undefined;
  });

  it("opens on the QR step: draws the code with a fresh name and password and looks for the phone under that name", async () => {
    await open();
    expect(drawnTexts()).toEqual([["qr-canvas", expect.stringMatching(/^WIFI:T:ADB;S:TessavoForApps-[0-9A-Z]{10};P:[0-9A-Z]{10};;$/)]]);
    expect(discoveredNames()).toEqual([qrCode().serviceName]);
    expect(listenerCount()).toBe(1);
    expect(text(wrapper, "linking-waiting")).toBe("Waiting for device to scan...");
    expect(wrapper.text()).toContain("On your Android device:");
    expect(wrapper.find(".path").text()).toBe("Settings→Developer options→Wireless debugging→Pair with QR code");

    const first = qrCode();
    wrapper.unmount();
    drawPairingQr.mockClear();
    await open();
    expect(qrCode().password).not.toBe(first.password);
    expect(qrCode().serviceName).not.toBe(first.serviceName);
    expect(discoveredNames()).toEqual([first.serviceName, qrCode().serviceName]);
  });

  it("ignores an event without address and port, pairs with the first full one and ignores a second", async () => {
    await open();
    for (const payload of [undefined, [], ["192.168.1.20"]]) await found(payload);
    expect([adbArgs(), stopsSent(), byTestId(wrapper, "linking-waiting").exists()]).toEqual([[], 0, true]);

    await pairByQr();
    expect(adbArgs()).toEqual([["pair", "192.168.1.20:37123", qrPassword()]]);
    expect([stopsSent(), listenerCount()]).toEqual([1, 0]);
    expect(text(wrapper, "linking-paired")).toBe("Device Paired Successfully");
    expect(byTestId(wrapper, "linking-connection-port").exists()).toBe(true);

    await found(["192.168.1.21", "40000", "other"]);
    expect(adbArgs()).toHaveLength(1);
  });

  it.each([
    ["adb does not report a pairing", () => (fake.sidecarResults = [WRONG_CODE])],
    ["adb cannot run", () => (fake.sidecarResults = [new Error("spawn failed")])],
    ["pairing throws", () => adbPair.mockRejectedValueOnce(new Error("boom"))],
  ])("says so when the automatic pairing fails (%s) and looks again under a new QR code", async (_case, failPairing) => {
    await open();
    const first = qrCode();
    failPairing();
    await found(["192.168.1.20", "37123", "host"]);
    expect(text(wrapper, "linking-error")).toBe("Pairing with the device failed. Scan the new QR code to try again.");
    const second = qrCode();
    expect(drawnTexts()).toHaveLength(2);
    expect(second.serviceName).not.toBe(first.serviceName);
    expect(second.password).not.toBe(first.password);
    expect(discoveredNames()).toEqual([first.serviceName, second.serviceName]);
    expect([stopsSent(), listenerCount(), text(wrapper, "linking-waiting")]).toEqual([1, 1, "Waiting for device to scan..."]);

    await pairByQr();
    expect(adbArgs().at(-1)).toEqual(["pair", "192.168.1.20:37123", second.password]);
    expect(text(wrapper, "linking-paired")).toBe("Device Paired Successfully");
  });

  it("looks no further when the modal went away while the automatic pairing failed", async () => {
    await open();
    let finish;
    adbPair.mockImplementationOnce(() => new Promise((resolve) => (finish = resolve)));
    await found(["192.168.1.20", "37123", "host"]);
    wrapper.unmount();
    finish(["Failed: Wrong password or connection was dropped."]);
    await flushPromises();
    expect([callsOf("discover_network_devices").length, listenerCount(), drawnTexts().length]).toEqual([1, 0, 1]);
  });

  it("stops a discovery restarted while the automatic pairing ran, once that pairing succeeds", async () => {
    await open();
    let finish;
    adbPair.mockImplementationOnce(() => new Promise((resolve) => (finish = resolve)));
    await found(["192.168.1.20", "37123", "host"]);
    await click("linking-tab-qr");
    expect([listenerCount(), stopsSent()]).toEqual([1, 1]);
    finish(["Successfully paired to 192.168.1.20:37123"]);
    await flushPromises();
    expect(byTestId(wrapper, "linking-connection-port").exists()).toBe(true);
    expect([listenerCount(), stopsSent()]).toEqual([0, 2]);
  });

  it("brackets an IPv6 address from discovery before the port, for pairing and connecting", async () => {
    await open();
    await pairByQr("fe80::1c2:3ff:fe44:5566");
    await type("linking-connection-port", "43567");
    fake.sidecarResults = [CONNECTED, out("List of devices attached\n")];
    await click("linking-connect");
    expect(adbArgs().slice(0, 2)).toEqual([
      ["pair", "[fe80::1c2:3ff:fe44:5566]:37123", qrPassword()],
      ["connect", "[fe80::1c2:3ff:fe44:5566]:43567"],
    ]);
  });

  it("shows why looking for the phone could not start instead of waiting for ever", async () => {
    fake.commands.discover_network_devices = () => {
      throw "mDNS daemon could not be created";
    };
    await open();
    expect(text(wrapper, "linking-error")).toBe("Couldn't start looking for the device: mDNS daemon could not be created");
    expect(byTestId(wrapper, "linking-waiting").exists()).toBe(false);
    expect(listenerCount()).toBe(0);

    fake.commands.discover_network_devices = null;
    await click("linking-tab-qr");
    expect(byTestId(wrapper, "linking-error").exists()).toBe(false);
    expect(listenerCount()).toBe(1);
  });

  it("stops looking when switching to the code, and looks again with the same password when switching back", async () => {
    await open();
    await click("linking-tab-code");
    expect([stopsSent(), listenerCount()]).toEqual([1, 0]);
    expect(byTestId(wrapper, "linking-ip").exists()).toBe(true);
    expect(wrapper.text()).toContain("Select Pair with pairing code on your device and enter the details shown.");

    await click("linking-tab-qr");
    expect(callsOf("discover_network_devices")).toHaveLength(2);
    expect(listenerCount()).toBe(1);
    expect(drawnTexts()).toHaveLength(2);
    expect(drawnTexts()[1]).toEqual(drawnTexts()[0]);
  });

  it("stops looking once when the modal goes away during the QR step", async () => {
    await open();
    wrapper.unmount();
    expect([stopsSent(), listenerCount()]).toEqual([1, 0]);
  });

  it("drops a listener that arrives after the modal went away", async () => {
    const pinia = createPinia();
    setActivePinia(pinia);
    wrapper = mount(AndroidLinkingModal, { global: { plugins: [pinia] } });
    wrapper.unmount();
    await flushPromises();
    expect([listenerCount(), callsOf("discover_network_devices").length, stopsSent()]).toEqual([0, 0, 1]);
  });

  it("formats the typed address and keeps only digits in the port fields", async () => {
    await open();
    await click("linking-tab-code");
    await type("linking-ip", "1921681100");
    await type("linking-pairing-port", "37a12-3");
    expect(byTestId(wrapper, "linking-ip").element.value).toBe("192.168.110.0");
    expect(byTestId(wrapper, "linking-pairing-port").element.value).toBe("37123");
  });

  it.each([
    ["a field is empty", { ip: "192.168.1.20", port: "37123", code: "" }, null, "Please fill in all fields"],
    ["adb does not report a pairing", { ip: "192.168.1.20", port: "37123", code: "123456" }, WRONG_CODE, "Pairing failed. Check your IP, port, and code."],
    ["adb cannot run", { ip: "192.168.1.20", port: "37123", code: "123456" }, new Error("spawn failed"), "Pairing failed. Check your IP, port, and code."],
    ["pairing throws", { ip: "192.168.1.20", port: "37123", code: "123456" }, "throw", "Pairing failed. Please check the connection details and try again."],
  ])("manual pairing: %s", async (_case, fields, answer, error) => {
    await open();
    await click("linking-tab-code");
    await type("linking-ip", fields.ip);
    await type("linking-pairing-port", fields.port);
    await type("linking-pairing-code", fields.code);
    if (answer === "throw") adbPair.mockRejectedValueOnce(new Error("boom"));
    else if (answer) fake.sidecarResults = [answer];
    await click("linking-pair");
    expect(text(wrapper, "linking-error")).toBe(error);
    expect(byTestId(wrapper, "linking-ip").exists()).toBe(true);
    expect(text(wrapper, "linking-pair")).toBe("Pair Device");
  });

  it("pairs by code, then connects to the paired address and refreshes the device list", async () => {
    await open();
    await click("linking-tab-code");
    await type("linking-ip", "192.168.1.20");
    await type("linking-pairing-port", "37123");
    await type("linking-pairing-code", "482913");
    let finish;
    adbPair.mockImplementationOnce(() => new Promise((resolve) => (finish = resolve)));
    await click("linking-pair");
    expect(text(wrapper, "linking-pair")).toBe("Pairing...");
    expect(byTestId(wrapper, "linking-pair").attributes("disabled")).toBeDefined();
    finish(["Successfully paired to 192.168.1.20:37123 [guid=adb-R58M12-abc]"]);
    await flushPromises();
    expect(adbPair).toHaveBeenLastCalledWith("192.168.1.20:37123", "482913");
    expect(wrapper.text()).toContain("Enter the connection port");
    expect(wrapper.text()).toContain("Find the port under Wireless debugging (different from pairing port).");
    expect(text(wrapper, "linking-paired")).toBe("Device Paired Successfully");
    expect(text(wrapper, "linking-port-note")).toBe("Not the pairing port!");

    await type("linking-connection-port", "43567");
    fake.sidecarResults = [CONNECTED, ...LISTING];
    await click("linking-connect");
    expect(adbArgs().slice(0, 2)).toEqual([["connect", "192.168.1.20:43567"], ["devices", "-l"]]);
    expect(text(wrapper, "linking-success")).toContain("Connected!");
    expect(text(wrapper, "linking-success")).toContain("Your Android device is now linked wirelessly");
    expect(useMainStore().runtime.adb.devices).toMatchObject([{ serial: "192.168.1.20:43567", model: "Pixel_8", transportId: "7", androidVersion: "15" }]);

    const stopsBefore = stopsSent();
    await click("linking-done");
    await click("linking-done");
    wrapper.unmount();
    expect(popModal).toHaveBeenCalledTimes(1);
    expect(stopsSent() - stopsBefore).toBe(1);
  });

  it.each([
    ["the port is empty", "", null, "Please enter the connection port"],
    ["adb does not report a connection", "43567", REFUSED, "Connection failed. Check the port number."],
    ["connecting throws", "43567", "throw", "Connection failed. Please check the port number and try again."],
  ])("connecting: %s", async (_case, port, answer, error) => {
    await open();
    await pairByQr();
    await type("linking-connection-port", port);
    if (answer === "throw") adbConnect.mockRejectedValueOnce(new Error("boom"));
    else if (answer) fake.sidecarResults = [answer];
    await click("linking-connect");
    expect(text(wrapper, "linking-error")).toBe(error);
    expect(text(wrapper, "linking-connect")).toBe("Connect");
    expect(byTestId(wrapper, "linking-success").exists()).toBe(false);
  });

  it("says so when neither pairing nor the field gave an address", async () => {
    await open();
    await pairByQr("");
    await type("linking-connection-port", "43567");
    await click("linking-connect");
    expect(text(wrapper, "linking-error")).toBe("No IP address available");
    expect(adbArgs()).toEqual([["pair", ":37123", qrPassword()]]);
  });
});
