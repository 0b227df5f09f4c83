import { describe, expect, it } from "vitest";
import { updateStatusFor, versionLower } from "./versions.js";

describe("version checks", () => {
  it.each([
    [{ minimum_required: "2.1.0" }, "required"],
    [{ stable: "2.0.4", minimum_required: "2.0.0" }, "available"],
    [{ stable: "2.0.3-beta.1" }, "none"],
    [{ stable: "2.0.3.1" }, "available"],
    [{ stable: "v2.0.3" }, "none"],
    [{ stable: "2.x" }, "none"],
    [{ stable: "3.0.0", minimum_required: "" }, "available"],
    [{ stable: null, minimum_required: null }, "none"],
    [{}, "none"],
  ])("2.0.3 against %j is %s", (versions, status) => {
    expect(updateStatusFor("2.0.3", versions)).toBe(status);
  });

  it.each([
    ["1.0.0-alpha", "1.0.0", true],
    ["1.0.0-alpha.1", "1.0.0-alpha.beta", true],
    ["1.0.0-beta.2", "1.0.0-beta.11", true],
    ["1.0.0+build.5", "1.0.0", false],
    ["1.2", "1.2.0", false],
    ["=1.2.3", "1.2.4", true],
  ])("%s < %s is %s", (a, b, lower) => {
    expect(versionLower(a, b)).toBe(lower);
  });

  it.each([["not a version"], [2], ["1.2.3.4.5"]])("fails for %j", (bad) => {
    expect(() => updateStatusFor("2.0.3", { stable: bad })).toThrow();
  });
});
