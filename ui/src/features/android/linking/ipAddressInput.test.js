import { describe, expect, it } from "vitest";
import { formatIpAddress } from "./ipAddressInput.js";

// The field is formatted after every key, so typing feeds each result back in with the next key.
const typed = (keys) => [...keys].reduce((field, key) => formatIpAddress(field + key).text, "");

describe("IP address field", () => {
  it.each([
    ["192.168.1.100", "192.168.1.100"],
    ["192168", "192.168"],
    ["1921681100", "192.168.110.0"],
    ["300", "30.0"],
    ["05", "0.5"],
    ["00", "0"],
    ["1..", "1."],
    ["1..2", "1.2"],
    ["192.", "192."],
    [".", ""],
    ["1a9 2", "192"],
    ["255255255255", "255.255.255.255"],
    ["1.2.3.4.5", "1.2.3.45"],
    ["1.1.1.05", "1.1.1.0"],
    ["1.1.1.2555", "1.1.1.255"],
    ["10.0.0.1", "10.0.0.1"],
  ])("%s becomes %s, typed or pasted", (keys, expected) => {
    expect(typed(keys)).toBe(expected);
    expect(formatIpAddress(keys).text).toBe(expected);
  });

  it.each([
    ["the end, past an inserted dot", "1921", 4, "192.1", 5],
    ["the middle, after a dropped letter", "19a2", 3, "192", 2],
    ["the start", "192168", 0, "192.168", 0],
    ["a dot the formatting took off again", "192", 3, "192", 3],
  ])("keeps the caret at %s", (_case, value, caret, text, expectedCaret) => {
    expect(formatIpAddress(value, caret)).toEqual({ text, caret: expectedCaret });
  });
});
