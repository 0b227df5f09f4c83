import { describe, expect, it } from "vitest";
import { canSelectPackage, filterPackages, relativeAge } from "./packageList.js";

describe("package list", () => {
  const packages = [{ name: "com.shop.app", versionCode: "12" }, { name: "org.Example.Tool", versionCode: "" }];

  it.each([
    ["SHOP", ["com.shop.app"]],
    ["example", ["org.Example.Tool"]],
    ["", ["com.shop.app", "org.Example.Tool"]],
    ["nothing", []],
  ])("search %j lists %j", (search, names) => {
    expect(filterPackages(packages, search).map((p) => p.name)).toEqual(names);
  });

  it("selects only packages with a name and a version code", () => {
    expect(packages.map(canSelectPackage)).toEqual([true, false]);
    expect(canSelectPackage({ name: "", versionCode: "1" })).toBe(false);
  });

  it.each([
    [0, "just now"], [59_000, "just now"], [60_000, "1 minute ago"], [150_000, "2 minutes ago"],
    [3_600_000, "1 hour ago"], [7_300_000, "2 hours ago"], [86_400_000, "1 day ago"], [-5_000, "just now"],
  ])("%i ms ago reads %s", (age, text) => {
    expect(relativeAge(1_000_000_000 - age, 1_000_000_000)).toBe(text);
  });
});
