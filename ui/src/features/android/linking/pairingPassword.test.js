import { afterEach, describe, expect, it, vi } from "vitest";
import { generatePairingPassword, generatePairingServiceName, pairingQrContent } from "./pairingPassword.js";

describe("pairing password", () => {
  afterEach(() => vi.restoreAllMocks());

  it("is ten digits or capital letters, from the secure random source", () => {
    const spy = vi.spyOn(globalThis.crypto, "getRandomValues");
    const passwords = Array.from({ length: 200 }, () => generatePairingPassword());
    expect(spy).toHaveBeenCalledTimes(200);
    for (const password of passwords) expect(password).toMatch(/^[0-9A-Z]{10}$/);
    expect(new Set(passwords).size).toBe(200);
  });

  it("maps every random value onto the 36 characters", () => {
    const values = [0, 9, 10, 35, 36, 71, 2 ** 32 - 1, 1234567, 17, 100];
    const random = { getRandomValues: (array) => Object.assign(array, values) };
    // 2^32 - 1 = 36 * 119304647 + 3; 1234567 = 36 * 34293 + 19; 100 = 2 * 36 + 28
    expect(generatePairingPassword(random)).toBe("09AZ0Z3JHS");
  });

  it("goes into the QR code's text with the service name", () => {
    expect(pairingQrContent("TessavoForApps-7K2Q9XW4ZD", "AB12CD34EF")).toBe("WIFI:T:ADB;S:TessavoForApps-7K2Q9XW4ZD;P:AB12CD34EF;;");
  });
});

describe("pairing service name", () => {
  afterEach(() => vi.restoreAllMocks());

  it("is the fixed name with ten characters from the secure random source, new each time", () => {
    const spy = vi.spyOn(globalThis.crypto, "getRandomValues");
    const names = Array.from({ length: 200 }, () => generatePairingServiceName());
    expect(spy).toHaveBeenCalledTimes(200);
    for (const name of names) expect(name).toMatch(/^TessavoForApps-[0-9A-Z]{10}$/);
    expect(new Set(names).size).toBe(200);
  });
});
