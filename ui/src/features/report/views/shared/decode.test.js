import { describe, expect, it } from "vitest";
import { decodeFormValue, decodePercent, localTimeWithMs, memoPerHit, queryPairs, shorten, urlParts } from "./decode.js";
import { isRiskyPattern, makeMatcher, MAX_TESTED_LENGTH } from "./safeMatch.js";
import { nextLimit } from "./growingLimit.js";

describe("captured text decoding", () => {
  it.each([
    ["a+b%20c", "a b c", "a+b c"],
    ["%E0%A4%A", "%E0%A4%A", "%E0%A4%A"],
    ["100%", "100%", "100%"],
    [undefined, "", ""],
  ])("%j decodes to %j as a form value and %j with percent only", (text, form, percent) => {
    expect(decodeFormValue(text)).toBe(form);
    expect(decodePercent(text)).toBe(percent);
  });

  it("drops only the empty pieces of the raw query", () => {
    expect(queryPairs({ request: { queryString: [{ name: "a", value: "1" }, { name: "", value: "" }, { name: "", value: "x" }] } })).toEqual([
      { name: "a", value: "1" },
      { name: "", value: "x" },
    ]);
    expect(queryPairs({})).toEqual([]);
  });

  it.each([
    ["https://h.example:8443/p/q?x", { host: "h.example:8443", path: "/p/q" }],
    ["not a url", { host: "", path: "" }],
    [undefined, { host: "", path: "" }],
  ])("splits %j", (url, expected) => {
    expect(urlParts(url)).toEqual(expected);
  });

  it("formats times and keeps texts that are not times", () => {
    expect(localTimeWithMs("2024-01-01T00:00:00.007Z")).toMatch(/^\d\d:\d\d:\d\d\.007$/);
    expect(localTimeWithMs("yesterday")).toBe("yesterday");
  });

  it("shortens only over the limit", () => {
    expect(shorten("abcdef", { over: 6, head: 1, tail: 1 })).toBe("abcdef");
    expect(shorten("abcdefg", { over: 6, head: 1, tail: 2 })).toBe("a…fg");
  });

  it("parses each hit object once", () => {
    let runs = 0;
    const parse = memoPerHit((hit) => ({ n: ++runs, hit }));
    const hit = {};
    expect(parse(hit)).toBe(parse(hit));
    expect(parse({}).n).toBe(2);
  });
});

describe("user filter patterns", () => {
  it.each([
    ["^pur", "Purchase", true],
    ["^pur", "repurchase", false],
    ["(", "a(b", true],
    ["(", "ab", false],
    ["[", "x[", true],
  ])("%j against %j is %s", (pattern, text, expected) => {
    expect(makeMatcher(pattern)(text)).toBe(expected);
  });

  it.each([
    ["(a+)+$", true],
    ["(x*)*", true],
    ["(a|b)*c", false],
    ["(?:ab+)+", true],
    ["(a)\\1", true],
    ["a*b*c*d*", true],
    ["[(a+)]+", false],
    ["a{2,}b{1,3}", false],
    ["x".repeat(201), true],
    ["^purchase$", false],
  ])("%j is risky: %s", (pattern, risky) => {
    expect(isRiskyPattern(pattern)).toBe(risky);
  });

  it("tests only the head of a very long text", () => {
    const matcher = makeMatcher("end$");
    expect(matcher(`${"x".repeat(MAX_TESTED_LENGTH)}end`)).toBe(false);
    expect(matcher("the end")).toBe(true);
  });
});

describe("growing render limit", () => {
  it.each([
    ["near the end grows", 200, { scrollTop: 900, clientHeight: 400, scrollHeight: 1500 }, 1000, 400],
    ["far from the end stays", 200, { scrollTop: 0, clientHeight: 400, scrollHeight: 5000 }, 1000, 200],
    ["everything shown stays", 200, { scrollTop: 900, clientHeight: 400, scrollHeight: 1300 }, 150, 200],
  ])("%s", (_, limit, box, total, expected) => {
    expect(nextLimit(limit, box, total)).toBe(expected);
  });
});
