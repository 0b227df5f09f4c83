import { describe, expect, it } from "vitest";
import { drawPairingQr } from "./pairingQr.js";

// A canvas whose 2D context records the drawing, enough for the QR code renderer.
function recordingCanvas() {
  const calls = [];
  const context = {
    calls,
    image: null,
    createImageData: (width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }),
    putImageData(image) { this.image = image; },
    clearRect: () => {},
    beginPath: () => calls.push(["beginPath"]),
    arc: (...args) => calls.push(["arc", ...args]),
    fill() { calls.push(["fill", this.fillStyle]); },
    drawImage: (...args) => calls.push(["drawImage", ...args]),
  };
  return { width: 300, height: 150, style: {}, getContext: () => context, context };
}
const pixel = (image, x, y) => Array.from(image.data.slice((y * image.width + x) * 4, (y * image.width + x) * 4 + 4));

describe("pairing QR code", () => {
  it("fills 200 pixels edge to edge in the two colours, then puts the logo on a white disc in the middle", async () => {
    const canvas = recordingCanvas();
    const logo = { name: "logo" };
    const loaded = [];
    await drawPairingQr(canvas, "WIFI:T:ADB;S:TessavoForApps;P:AB12CD34EF;;", async (url) => {
      loaded.push(url);
      return logo;
    });
    const { image, calls } = canvas.context;
    expect([canvas.width, canvas.height, image.width]).toEqual([200, 200, 200]);
    // No margin: the finder pattern's dark corner is the canvas's first pixel.
    expect(pixel(image, 0, 0)).toEqual([0x1e, 0x29, 0x3b, 255]);
    // The finder pattern is 7 modules wide; level H makes this text a 37-module code (L: 29, Q: 33).
    const finderRun = Array.from({ length: 200 }, (_, x) => pixel(image, x, 0)[0]).indexOf(255);
    expect(Math.round((7 * 200) / finderRun)).toBe(37);
    expect(new Set(Array.from({ length: 200 }, (_, x) => pixel(image, x, 100).join()))).toEqual(new Set(["30,41,59,255", "255,255,255,255"]));
    expect(loaded).toEqual(["/tessavo_duck.svg"]);
    expect(calls).toEqual([["beginPath"], ["arc", 100, 100, 29, 0, 2 * Math.PI], ["fill", "#ffffff"], ["drawImage", logo, 75, 75, 50, 50]]);
  });
});
