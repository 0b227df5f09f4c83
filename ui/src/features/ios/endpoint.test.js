import { describe, expect, it } from "vitest";
import { endpointView, guideServer } from "./endpoint.js";

const iface = (extra) => ({ name: "en0", ipv4: "", ipv6: "", is_default: true, ...extra });

describe("proxy endpoint", () => {
  it.each([
    ["IPv4 while running", [iface({ ipv4: "192.0.2.5", ipv6: "fe80::1" })], 7777, { address: "192.0.2.5", portText: "7777", copyText: "192.0.2.5:7777", ipv6Line: "fe80::1", running: true }],
    ["IPv6 only, in brackets", [iface({ ipv6: "fe80::1" })], 7777, { address: "[fe80::1]", portText: "7777", copyText: "[fe80::1]:7777", ipv6Line: "", running: true }],
    ["stopped proxy", [iface({ ipv4: "192.0.2.5" })], -1, { address: "192.0.2.5", portText: "—", copyText: "192.0.2.5:", ipv6Line: "", running: false }],
    ["no default interface", [{ ipv4: "192.0.2.9", is_default: false }], 7777, { address: "", portText: "7777", copyText: "", ipv6Line: "", running: true }],
    ["no interfaces at all", undefined, 0, { address: "", portText: "0", copyText: "", ipv6Line: "", running: true }],
  ])("%s", (_, interfaces, port, expected) => {
    expect(endpointView(interfaces, port)).toEqual(expected);
  });

  it("uses the first default interface and its IPv4 for the guide", () => {
    const list = [iface({ ipv4: "" }), iface({ ipv4: "192.0.2.7" })];
    expect(guideServer(list)).toBe("0.0.0.0");
    expect(guideServer([iface({ ipv4: "192.0.2.7" })])).toBe("192.0.2.7");
  });
});
