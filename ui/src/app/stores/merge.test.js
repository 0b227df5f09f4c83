import { describe, expect, it } from "vitest";
import { mergeInto } from "./merge.js";

describe("mergeInto", () => {
  it.each([
    ["merges nested objects member by member",
      { vendors: { a: { enabled: true, position: 0 } } },
      { vendors: { a: { enabled: false }, b: { enabled: true } } },
      { vendors: { a: { enabled: false, position: 0 }, b: { enabled: true } } }],
    ["keeps keys the change lacks",
      { vendors: { a: { enabled: true } }, safeMode: true },
      { vendors: {} },
      { vendors: { a: { enabled: true } }, safeMode: true }],
    ["replaces lists instead of merging them",
      { r: [1, 2, 3] }, { r: [9] }, { r: [9] }],
    ["replaces a plain value by an object and an object by null",
      { a: 1, b: { c: 1 } }, { a: { x: 1 }, b: null }, { a: { x: 1 }, b: null }],
    ["writes all members of ui when all are given",
      { ui: { theme: "vqz-light", layout: "rounded", zoom: 100 } },
      { ui: { theme: "vqz-dark", layout: "flat", zoom: 90 } },
      { ui: { theme: "vqz-dark", layout: "flat", zoom: 90 } }],
  ])("%s", (_name, target, change, expected) => {
    expect(mergeInto(target, change)).toEqual(expected);
  });

  it("does not share the change's objects with the target", () => {
    const change = { vendors: { a: { customRules: [{ id: "1" }] } } };
    const target = mergeInto({}, change);
    change.vendors.a.customRules.push({ id: "2" });
    expect(target.vendors.a.customRules).toHaveLength(1);
  });
});
