// What a capture may be before anything decodes it. A phone's screen is a few megapixels and its PNG
// a few MiB; decoding costs four bytes a pixel whatever the file's size, so the pixel count is read
// from the PNG header and checked first.
import { formatSize } from "./screenshotFormat.js";

export const MAX_CAPTURE_BYTES = 32 * 1024 * 1024;
export const MAX_CAPTURE_SIDE = 16384;
export const MAX_CAPTURE_PIXELS = 32_000_000;

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const IHDR = [0x49, 0x48, 0x44, 0x52];

/** {width, height} from the header of a PNG, or null when the bytes do not begin as a PNG does. */
export function pngSize(bytes) {
  if (bytes.length < 24) return null;
  if (PNG_SIGNATURE.some((b, i) => bytes[i] !== b)) return null;
  // The first chunk is IHDR: its 13-byte length, its type, then width and height, big-endian.
  const view = new DataView(bytes.buffer, bytes.byteOffset, 24);
  if (view.getUint32(8) !== 13 || IHDR.some((b, i) => bytes[12 + i] !== b)) return null;
  return { width: view.getUint32(16), height: view.getUint32(20) };
}

/** Why a file of that many bytes is not read as a capture, or null. */
export function captureSizeProblem(size) {
  return size > MAX_CAPTURE_BYTES ? `The file is larger than ${formatSize(MAX_CAPTURE_BYTES)}, the most a screenshot may be.` : null;
}

/** Why these bytes are not decoded as a capture, or null. */
export function captureImageProblem(bytes) {
  const size = pngSize(bytes);
  if (!size) return "The file is not a PNG image.";
  const { width, height } = size;
  if (width === 0 || height === 0) return "The image has no pixels.";
  if (width > MAX_CAPTURE_SIDE || height > MAX_CAPTURE_SIDE || width * height > MAX_CAPTURE_PIXELS) {
    return `The image is ${width} × ${height} pixels, more than a screenshot may be (${MAX_CAPTURE_PIXELS / 1e6} megapixels, ${MAX_CAPTURE_SIDE} on a side).`;
  }
  return null;
}
