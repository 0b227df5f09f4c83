import { describe, expect, it } from "vitest";
import { MAX_CAPTURE_BYTES, captureImageProblem, captureSizeProblem, pngSize } from "./captureLimits.js";

function pngHeader(width, height, { length = 13, type = "IHDR", signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a] } = {}) {
  const bytes = new Uint8Array(33);
  bytes.set(signature);
  const view = new DataView(bytes.buffer);
  view.setUint32(8, length);
  bytes.set([...type].map((c) => c.charCodeAt(0)), 12);
  view.setUint32(16, width);
  view.setUint32(20, height);
  return bytes;
}

describe("capture limits", () => {
  it.each([
    ["a phone's screen", pngHeader(1080, 2400), { width: 1080, height: 2400 }],
    ["the largest numbers a header holds", pngHeader(0xffffffff, 0xffffffff), { width: 0xffffffff, height: 0xffffffff }],
    ["a JPEG", Uint8Array.of(0xff, 0xd8, 0xff, 0xe0, ...new Array(30).fill(0)), null],
    ["a header cut short", pngHeader(1080, 2400).subarray(0, 23), null],
    ["another first chunk", pngHeader(1080, 2400, { type: "IDAT" }), null],
    ["a wrong IHDR length", pngHeader(1080, 2400, { length: 14 }), null],
    ["a header inside a larger buffer", new Uint8Array([7, ...pngHeader(3, 4)]).subarray(1), { width: 3, height: 4 }],
  ])("PNG size of %s", (_case, bytes, expected) => {
    expect(pngSize(bytes)).toEqual(expected);
  });

  it.each([
    [pngHeader(1080, 2400), null],
    [pngHeader(16384, 1953), null],
    [pngHeader(12000, 12000), "The image is 12000 × 12000 pixels, more than a screenshot may be (32 megapixels, 16384 on a side)."],
    [pngHeader(16385, 1), "The image is 16385 × 1 pixels, more than a screenshot may be (32 megapixels, 16384 on a side)."],
    [pngHeader(8000, 4001), "The image is 8000 × 4001 pixels, more than a screenshot may be (32 megapixels, 16384 on a side)."],
    [pngHeader(0, 10), "The image has no pixels."],
    [new TextEncoder().encode("<html>not an image at all</html>"), "The file is not a PNG image."],
  ])("image problem of %#", (bytes, expected) => {
    expect(captureImageProblem(bytes)).toBe(expected);
  });

  it.each([
    [MAX_CAPTURE_BYTES, null],
    [MAX_CAPTURE_BYTES + 1, "The file is larger than 32.00 MB, the most a screenshot may be."],
    [150_000_000, "The file is larger than 32.00 MB, the most a screenshot may be."],
  ])("size problem of %i bytes", (size, expected) => {
    expect(captureSizeProblem(size)).toBe(expected);
  });
});
