import { describe, expect, it } from "vitest";
import { connectedSuccessfully, discoveredService, hostPort, pairedSuccessfully } from "./pairingAddress.js";

describe("pairing addresses", () => {
  it.each([
    ["192.168.1.20", "37123", "192.168.1.20:37123"],
    ["fe80::1", "37123", "[fe80::1]:37123"],
    ["2001:db8::1", 5555, "[2001:db8::1]:5555"],
    ["[fe80::1]", "37123", "[fe80::1]:37123"],
  ])("%s with port %s is %s", (address, port, expected) => {
    expect(hostPort(address, port)).toBe(expected);
  });

  it.each([
    [undefined, null],
    [null, null],
    ["192.168.1.20:37123", null],
    [[], null],
    [["192.168.1.20"], null],
    [["192.168.1.20", "37123"], { address: "192.168.1.20", port: "37123" }],
    [["fe80::1", "37123", "adb-XYZ.local."], { address: "fe80::1", port: "37123" }],
  ])("the discovery payload %j gives %j", (payload, expected) => {
    expect(discoveredService(payload)).toEqual(expected);
  });

  it.each([
    [pairedSuccessfully, ["Successfully paired to 192.168.1.20:37123 [guid=adb-XYZ]"], true],
    [pairedSuccessfully, ["Failed: Wrong password or connection was dropped."], false],
    [pairedSuccessfully, undefined, false],
    [connectedSuccessfully, ["connected to 192.168.1.20:43567"], true],
    [connectedSuccessfully, ["already connected to 192.168.1.20:43567"], true],
    [connectedSuccessfully, ["failed to connect to '192.168.1.20:43567': Connection refused"], false],
    [connectedSuccessfully, [], false],
  ])("%o reads %j as %s", (check, lines, expected) => {
    expect(check(lines)).toBe(expected);
  });
});
