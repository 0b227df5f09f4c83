import { describe, expect, it } from "vitest";
import { CERTIFICATE_GUIDE_STEPS, clockText, PROXY_GUIDE_STEPS, stepWithin } from "./guides.js";

describe("iOS guides", () => {
  it("lists the five steps of each guide", () => {
    expect(PROXY_GUIDE_STEPS.map((s) => s.title)).toEqual(["Open Settings", "Open Wi-Fi", "Open your network", "Configure Proxy", "Enter server & port"]);
    expect(CERTIFICATE_GUIDE_STEPS.map((s) => s.title)).toEqual([
      "Download the certificate", "Open Device Management", "Install the profile", "Open About", "Trust the certificate",
    ]);
  });

  it.each([
    [0, 1, 1],
    [3, 4, 4],
    [4, 5, 4],
    [2, -1, 2],
    [2, 1.5, 2],
  ])("from step %i a request for %s gives %i", (current, requested, expected) => {
    expect(stepWithin(current, requested, 5)).toBe(expected);
  });

  it("shows the clock in 24-hour form", () => {
    expect(clockText(new Date(2024, 0, 1, 7, 5))).toBe("07:05");
    expect(clockText(new Date(2024, 0, 1, 23, 59))).toBe("23:59");
  });
});
