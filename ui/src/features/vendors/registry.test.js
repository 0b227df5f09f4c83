import { describe, expect, it } from "vitest";
import { vendorInChannel, vendorKeyFor, vendorRegistry } from "./registry.js";

describe("vendor registry", () => {
  it("lists the vendors by position with their platforms", () => {
    expect(vendorRegistry.map((v) => [v.key, v.position, v.platforms.join(",")])).toEqual([
      ["firebase", 0, "android,ios"],
      ["amplitude", 1, "ios,browser"],
      ["adobe", 2, "ios,browser"],
      ["piano", 3, "ios,browser"],
      ["branch", 4, "ios"],
      ["debug", 100, "android,ios,browser"],
    ]);
    for (const v of vendorRegistry) expect(v.rules.length).toBe(v.key === "debug" ? 0 : 1);
  });

  it.each([
    ["firebase", "firebase"],
    ["Firebase", "firebase"],
    ["Adobe Analytics", "adobe"],
    ["FIREBASE", null],
    ["", null],
    [undefined, null],
    [null, null],
    [42, null],
    ["unknown", null],
  ])("vendorKeyFor(%j) is %j", (text, key) => {
    expect(vendorKeyFor(text)).toBe(key);
  });

  it.each([
    [{ channel: "stable" }, "stable", true],
    [{ channel: "beta" }, "stable", false],
    [{ channel: "beta" }, "beta", true],
    [{ channel: "stable", dev: true }, "beta", false],
    [{ channel: "stable", dev: true }, "stable", false],
  ])("vendorInChannel(%j, %s) is %s", (vendor, channel, expected) => {
    expect(vendorInChannel(vendor, channel)).toBe(expected);
  });
});
