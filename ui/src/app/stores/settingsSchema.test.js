import { describe, expect, it } from "vitest";
import { checkStoredSettings } from "./settingsSchema.js";

describe("checkStoredSettings", () => {
  it.each([
    ["keeps well-formed values",
      { safeMode: false, bypass: true, ui: { theme: "vqz-dark" } },
      { safeMode: false, bypass: true, ui: { theme: "vqz-dark" } }, []],
    ["drops unknown top-level keys", { extra: 1, debugMode: true }, { debugMode: true }, []],
    ["rejects booleans written as text", { safeMode: "false", debugMode: 1 }, {}, ["safeMode", "debugMode"]],
    ["rejects a ui that is not an object and narrows a bad zoom",
      { ui: "dark" }, {}, ["ui"]],
    ["drops a zoom outside the range", { ui: { theme: "x", zoom: 400 } }, { ui: { theme: "x" } }, []],
    ["rejects vendors that are not a map", { vendors: [1] }, {}, ["vendors"]],
    ["turns a non-boolean enabled into false and drops malformed rules",
      { vendors: {
        a: { enabled: "yes", customRules: [{ id: "1", match: {} }, { id: 2, match: {} }, "x"], position: 7 },
        b: "broken",
        c: { enabled: true, position: -1 },
      } },
      { vendors: {
        a: { enabled: false, customRules: [{ id: "1", match: {} }], position: 7 },
        c: { enabled: true },
      } }, []],
  ])("%s", (_name, stored, checked, rejected) => {
    expect(checkStoredSettings(stored)).toEqual({ checked, rejected });
  });
});
