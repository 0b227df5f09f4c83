// Gallery thumbnails: at most 320 pixels on the longer side, JPEG.

export const THUMBNAIL_MAX_SIDE = 320;
export const THUMBNAIL_QUALITY = 0.72;

/** The thumbnail's size for an image: scaled to fit, never enlarged, each side at least 1. */
export function thumbnailSize(width, height) {
  const scale = Math.min(1, THUMBNAIL_MAX_SIDE / Math.max(width, height));
  return {
    width: Math.max(1, Math.round(width * scale)),
    height: Math.max(1, Math.round(height * scale)),
  };
}

/** A decoded image for a data address; rejects when the browser cannot decode it. */
export function loadImage(src) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("the image could not be decoded"));
    image.src = src;
  });
}

/** The JPEG bytes of a decoded image drawn at its thumbnail size. */
export async function renderThumbnail(image) {
  const { width, height } = thumbnailSize(image.naturalWidth, image.naturalHeight);
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("no 2D canvas");
  context.drawImage(image, 0, 0, width, height);
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/jpeg", THUMBNAIL_QUALITY));
  if (!blob) throw new Error("the canvas gave no JPEG");
  return new Uint8Array(await blob.arrayBuffer());
}
