import { describe, expect, it } from "vitest";
import { buildProxyConfig, buildProxyRules } from "./proxyRules.js";

const registry = [
  {
    key: "alpha", name: "Alpha", position: 0, channel: "stable", platforms: ["ios"],
    rules: [
      { enabled: false, notes: "Alpha hits", match: { hosts: [{ op: "equals", value: "a.example" }] }, action: { hitType: "hit", proto: "p" } },
      { enabled: true, match: { path: [{ op: "contains", value: "/x" }] }, action: { hitType: "x", vendor: "other" }, priority: 5 },
    ],
  },
  { key: "beta", name: "Beta", position: 1, channel: "beta", platforms: ["ios"], rules: [{ notes: "b", match: {}, action: { hitType: "hit" } }] },
  { key: "gamma", name: "Gamma", position: 2, channel: "stable", platforms: ["android"], rules: [] },
  { key: "dev", name: "Dev", position: 100, channel: "stable", dev: true, platforms: ["ios"], rules: [{ notes: "d", match: {}, action: {} }] },
];

describe("buildProxyRules", () => {
  it("numbers rules over the whole list and sends disabled vendors too (exact JSON)", () => {
    const rules = buildProxyRules(registry, "stable", ["alpha"], {
      alpha: { customRules: [{ id: "u1", match: { hosts: [{ op: "endsWith", value: ".mine.example" }] } }] },
      gamma: { customRules: [{ id: "u2", match: { methods: ["POST"] }, action: { hitType: "custom" } }] },
    });
    expect(JSON.stringify(rules)).toBe(JSON.stringify([
      { id: 1, priority: 1, enabled: true, notes: "Alpha hits", match: { hosts: [{ op: "equals", value: "a.example" }] }, action: { hitType: "hit", proto: "p", vendor: "alpha" } },
      { id: 2, priority: 5, enabled: true, match: { path: [{ op: "contains", value: "/x" }] }, action: { hitType: "x", vendor: "other" } },
      { id: 3, priority: 1, enabled: true, notes: "Custom rule", match: { hosts: [{ op: "endsWith", value: ".mine.example" }] }, action: { hitType: "hit", proto: "p", vendor: "alpha" } },
      { id: 4, priority: 1, enabled: false, notes: "Custom rule", match: { methods: ["POST"] }, action: { hitType: "custom", vendor: "gamma" } },
    ]));
  });

  it("offers beta vendors on the beta channel but never developer-only ones", () => {
    const rules = buildProxyRules(registry, "beta", [], {});
    expect(rules.map((r) => [r.id, r.action.vendor])).toEqual([[1, "alpha"], [2, "other"], [3, "beta"]]);
  });
});

describe("buildProxyConfig", () => {
  const base = { port: 0, host: "0.0.0.0" };
  it.each([
    ["defaults", {}, [], { safeMode: true, debug: false, bypass: false }],
    ["debug mode turns safe mode off", { debugMode: true, safeMode: true }, [], { safeMode: false, debug: true, bypass: false }],
    ["the debug vendor turns debug on", { safeMode: false, bypass: true }, ["debug"], { safeMode: false, debug: true, bypass: true }],
  ])("%s", (_name, settings, enabled, expected) => {
    const config = buildProxyConfig(base, [], settings, enabled);
    expect(Object.keys(config)).toEqual(["port", "host", "rules", "safeMode", "debug", "bypass"]);
    expect(config).toEqual({ port: 0, host: "0.0.0.0", rules: [], ...expected });
  });
});
