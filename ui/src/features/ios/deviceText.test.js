import { describe, expect, it } from "vitest";
import { countText, deviceLine, deviceName, selectionAfterScan, transportText } from "./deviceText.js";

const device = (udid, paired) => ({ udid, paired });

describe("device texts", () => {
  it.each([
    [0, "0 devices"],
    [1, "1 device"],
    [2, "2 devices"],
  ])("counts %i as %s", (count, text) => {
    expect(countText(count, "device", "devices")).toBe(text);
  });

  it.each([
    [{ kind: "usb" }, "USB"],
    [{ kind: "network", address: "192.0.2.7" }, "Wi-Fi"],
    [{ kind: "unknown", description: "Bluetooth" }, "Bluetooth"],
    [{ kind: "unknown", description: "" }, "Unknown"],
    [undefined, "Unknown"],
  ])("names transport %j %s", (transport, text) => {
    expect(transportText(transport)).toBe(text);
  });

  it.each([
    [{ transport: { kind: "usb" }, product_version: "17.5", product_type: "iPhone15,2" }, "USB · iOS 17.5 · iPhone15,2"],
    [{ transport: { kind: "network", address: "fe80::1" }, product_version: "16.0", product_type: null }, "Wi-Fi · iOS 16.0"],
    [{ transport: { kind: "usb" }, product_version: null, product_type: "iPad13,1" }, "USB · iPad13,1"],
    [{ transport: { kind: "usb" }, product_version: null, product_type: null }, "USB"],
  ])("writes the line of %j", (fields, line) => {
    expect(deviceLine(fields)).toBe(line);
  });

  it.each([
    [{ name: "Ann's iPhone" }, "Ann's iPhone"],
    [{ name: null }, "iOS device"],
  ])("names %j %s", (fields, name) => {
    expect(deviceName(fields)).toBe(name);
  });
});

describe("selection after a scan", () => {
  it.each([
    ["keeps a listed device even when unpaired", [device("a", true), device("b", false)], "b", "b"],
    ["falls back to the first paired device", [device("b", false), device("c", true), device("d", true)], "gone", "c"],
    ["takes the first device when none is paired", [device("b", false), device("c", false)], "gone", "b"],
    ["starts with the first paired device", [device("b", false), device("c", true)], null, "c"],
    ["selects nothing without devices", [], "a", null],
  ])("%s", (_name, devices, selected, expected) => {
    expect(selectionAfterScan(devices, selected)).toBe(expected);
  });
});
