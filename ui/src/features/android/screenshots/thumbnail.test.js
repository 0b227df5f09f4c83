import { describe, expect, it, vi } from "vitest";
import { renderThumbnail, thumbnailSize } from "./thumbnail.js";

describe("thumbnails", () => {
  it.each([
    [1080, 2400, 144, 320],
    [2400, 1080, 320, 144],
    [200, 100, 200, 100],
    [320, 320, 320, 320],
    [640, 640, 320, 320],
    [5000, 1, 320, 1],
    [1, 5000, 1, 320],
    [1000, 333, 320, 107],
  ])("%i×%i becomes %i×%i", (width, height, w, h) => {
    expect(thumbnailSize(width, height)).toEqual({ width: w, height: h });
  });

  it("draws at the thumbnail size and encodes JPEG at quality 0.72", async () => {
    const drawn = [];
    const canvas = {
      getContext: () => ({ drawImage: (...args) => drawn.push(args.slice(1)) }),
      toBlob: (done, type, quality) => done(new Blob([`${type} ${quality}`])),
    };
    const create = document.createElement.bind(document);
    vi.spyOn(document, "createElement").mockImplementation((tag) => (tag === "canvas" ? canvas : create(tag)));

    const bytes = await renderThumbnail({ naturalWidth: 1080, naturalHeight: 2400 });
    expect(new TextDecoder().decode(bytes)).toBe("image/jpeg 0.72");
    expect([canvas.width, canvas.height]).toEqual([144, 320]);
    expect(drawn).toEqual([[0, 0, 144, 320]]);
  });

  it("fails when the canvas gives no JPEG", async () => {
    const canvas = { getContext: () => ({ drawImage() {} }), toBlob: (done) => done(null) };
    vi.spyOn(document, "createElement").mockReturnValue(canvas);
    await expect(renderThumbnail({ naturalWidth: 10, naturalHeight: 10 })).rejects.toThrow("no JPEG");
  });
});
