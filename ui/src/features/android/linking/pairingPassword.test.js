import { afterEach, describe, expect, it, vi } from "vitest";
import { generatePairingPassword, generatePairingServiceName, pairingQrContent } from "./pairingPassword.js";

describe("pairing QR code's contents", () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ["password", generatePairingPassword, /^[0-9A-Z]{10}$/],
    ["service name", generatePairingServiceName, /^TessavoForApps-[0-9A-Z]{10}$/],
  ])("the %s takes ten digits or capital letters from the secure random source, new each time", (_what, generate, shape) => {
    const spy = vi.spyOn(globalThis.crypto, "getRandomValues");
    const values = Array.from({ length: 200 }, () => generate());
    expect(spy).toHaveBeenCalledTimes(200);
    for (const value of values) expect(value).toMatch(shape);
    expect(new Set(values).size).toBe(200);
  });

  it("maps every random value onto the 36 characters", () => {
    const values = [0, 9, 10, 35, 36, 71, 2 ** 32 - 1, 1234567, 17, 100];
    const random = { getRandomValues: (array) => Object.assign(array, values) };
    // 2^32 - 1 = 36 * 119304647 + 3; 1234567 = 36 * 34293 + 19; 100 = 2 * 36 + 28
    expect(generatePairingPassword(random)).toBe("09AZ0Z3JHS");
  });

  it("go into the QR code's text", () => {
    expect(pairingQrContent("TessavoForApps-7K2Q9XW4ZD", "AB12CD34EF")).toBe("WIFI:T:ADB;S:TessavoForApps-7K2Q9XW4ZD;P:AB12CD34EF;;");
  });
});
