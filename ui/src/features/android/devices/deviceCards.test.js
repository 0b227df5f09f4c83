import { describe, expect, it } from "vitest";
import { deviceChips, deviceKey, deviceTitle, isReadyDevice, isWirelessDevice, pageAd, stateAccent } from "./deviceCards.js";

const device = (fields) => ({ serial: "R58M", state: "device", transportId: "3", model: null, androidVersion: null, sdkVersion: null, totalMemory: null, ...fields });

describe("device cards", () => {
  it.each([
    [device({}), true, false],
    [device({ state: "DEVICE" }), true, false],
    [device({ state: "unauthorized" }), false, false],
    [device({ transportId: null }), false, false],
    [device({ serial: "192.168.1.20:5555" }), true, true],
    [device({ serial: "192.168.1.20:5555", state: "offline" }), false, false],
    [device({ serial: "1921.168.1.20:5555" }), true, false],
    [device({ serial: "192.168.1.20" }), true, false],
    [device({ serial: "adb-R58M._adb-tls-connect._tcp" }), true, false],
  ])("%j: ready %s, wireless %s", (record, ready, wireless) => {
    expect([isReadyDevice(record), isWirelessDevice(record)]).toEqual([ready, wireless]);
  });

  it.each([
    ["device", "success"], ["Offline", "danger"], ["unauthorized", "warning"], ["CONNECTING", "info"], ["recovery", "neutral"], [null, "neutral"],
  ])("state %s has the accent %s", (state, accent) => {
    expect(stateAccent(state)).toBe(accent);
  });

  it("shows the model, version, API level and memory only when known and not the serial", () => {
    expect(deviceChips(device({ model: "Pixel_7", androidVersion: "14", sdkVersion: "34", totalMemory: "8 GB" }))).toEqual(["Pixel_7", "Android 14", "API 34", "8 GB"]);
    expect(deviceChips(device({ model: "R58M" }))).toEqual([]);
    expect([deviceTitle(device({ model: "Pixel_7" })), deviceTitle(device({}))]).toEqual(["Pixel_7", "R58M"]);
    expect([deviceKey(device({}), 0), deviceKey(device({ transportId: null }), 1), deviceKey({}, 2)]).toEqual(["3", "R58M", "2"]);
  });
});

describe("feed advertisement of the device page", () => {
  const ad = (id, fields = {}) => ({ id, type: "modal", enabled: true, ...fields });

  it.each([
    ["without targeting", [ad("a")], {}, "a"],
    ["for every page", [ad("a", { targeting: { pages: ["*"] } })], {}, "a"],
    ["for this page", [ad("a", { targeting: { pages: ["/main", "/android"] } })], {}, "a"],
    ["for another page", [ad("a", { targeting: { pages: ["/ios"] } })], {}, null],
    ["already shown", [ad("a"), ad("b")], { a: true }, "b"],
    ["disabled", [ad("a", { enabled: false })], {}, null],
    ["of another type", [ad("a", { type: "alert" })], {}, null],
  ])("%s", (_case, ads, shown, expected) => {
    expect(pageAd(ads, shown, "/android")?.id ?? null).toBe(expected);
  });
});
