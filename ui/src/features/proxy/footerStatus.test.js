import { describe, expect, it } from "vitest";
import { listenerStatus, proxyModeStatus, serverPanel } from "./footerStatus.js";

describe("proxy footer", () => {
  it.each([
    [{ port: 7777, isStarting: false }, "Proxy active", "Listening :7777", "success"],
    [{ port: -1, isStarting: true }, "Starting…", "Starting…", "warning"],
    [{ port: 0, isStarting: true }, "Starting…", "Starting…", "warning"],
    [{ port: -1, isStarting: false }, "Proxy off", "Stopped", "neutral"],
  ])("%j reads %j and %j", (proxy, mode, listener, dot) => {
    expect(proxyModeStatus(proxy)).toEqual({ text: mode, dot });
    expect(listenerStatus(proxy)).toEqual({ text: listener, dot });
  });

  it("shows the default interface's IPv4 and the port only while listening", () => {
    const interfaces = [{ ipv4: "192.0.2.1", is_default: false }, { ipv4: "192.0.2.2", is_default: true }];
    expect(serverPanel({ port: 7778 }, interfaces)).toEqual({ state: "Listening", address: "192.0.2.2:7778" });
    expect(serverPanel({ port: -1 }, interfaces)).toEqual({ state: "Stopped", address: "" });
  });
});
