import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises, mount } from "@vue/test-utils";
import { createPinia, setActivePinia } from "pinia";

vi.mock("@/app/platform/bridge.js", () => import("@/test/fakeBridge.js"));
vi.mock("@/shell/core.js", async (importOriginal) => ({
  ...(await importOriginal()),
  invoke: (await import("@/test/fakeShellFs.js")).fakeShellInvoke,
}));
const phone = vi.hoisted(() => ({ runs: [], power: [], window: [], pullCode: 0, screen: null, put: null }));
vi.mock("@/features/android/adb.js", async () => {
  const { useMainStore } = await import("@/app/stores/main.js");
  return {
    deviceShellQuote: (text) => `'${text.replaceAll("'", "'\\''")}'`,
    // Like the real one: nothing without a selected device, else the device's answer.
    runOnActiveDevice: async (args) => {
      if (!useMainStore().runtime.adb.activeTransportId) return undefined;
      phone.runs.push(args);
      if (args[1] === "'dumpsys'") return args[2] === "'power'" ? phone.power : phone.window;
      return [];
    },
    adbCommand: (args) => ({
      execute: async () => {
        phone.runs.push(args);
        if (phone.pullCode === 0) phone.put(args[4], phone.screen);
        return { code: phone.pullCode, signal: null, stdout: "", stderr: "" };
      },
    }),
  };
});
vi.mock("@/features/android/screenshots/thumbnail.js", async (importOriginal) => ({
  ...(await importOriginal()),
  // No image decoding here: the size comes from the PNG header, as a browser would find it.
  loadImage: vi.fn(),
  renderThumbnail: vi.fn(),
}));
const dialogs = vi.hoisted(() => ({ seen: [], answers: [] }));
vi.mock("@/app/kit/modal.js", async (importOriginal) => ({
  ...(await importOriginal()),
  openDialog: async (options) => {
    dialogs.seen.push(options);
    return dialogs.answers.shift() ?? false;
  },
}));

import { resetFake } from "@/test/fakeBridge.js";
import { fileBytes, fileText, putFile, resetShellFs, shellFs } from "@/test/fakeShellFs.js";
import { useMainStore } from "@/app/stores/main.js";
import { useToast } from "@/app/kit/toast.js";
import { loadImage, renderThumbnail } from "@/features/android/screenshots/thumbnail.js";
import { MAX_CAPTURE_BYTES } from "@/features/android/screenshots/captureLimits.js";
import ScreenshotModal from "./ScreenshotModal.vue";

const FOLDER = "/home/user/.local/share/TessavoForApps/screenshots";
const INDEX = `${FOLDER}/index.jsonl`;
const CAPTURE_MS = Date.UTC(2024, 2, 5, 9, 7, 3, 45);
const CAPTURE = `${FOLDER}/screenshot_2024-03-05T09-07-03-045Z.png`;
const JPEG = Uint8Array.of(0xff, 0xd8, 0xff, 0xd9);

// The PNG signature and IHDR size, followed by a few bytes of image data.
function fakePng(width, height, size = 64) {
  const bytes = new Uint8Array(size);
  bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  const view = new DataView(bytes.buffer);
  view.setUint32(16, width);
  view.setUint32(20, height);
  return bytes;
}

function decodeFakePng(src) {
  const bytes = Uint8Array.from(atob(src.slice(src.indexOf(",") + 1)), (c) => c.charCodeAt(0));
  if (bytes.length < 24 || bytes[1] !== 0x50) throw new Error("not a PNG");
  const view = new DataView(bytes.buffer);
  return { naturalWidth: view.getUint32(16), naturalHeight: view.getUint32(20) };
}

const toast = () => useToast().toasts.map((t) => t.message);
const indexLines = () => (fileText(INDEX) ?? "").split("\n").filter(Boolean).map((line) => JSON.parse(line));

async function settle() {
  for (let i = 0; i < 8; i++) await flushPromises();
}

async function open(props = {}) {
  const wrapper = mount(ScreenshotModal, { props, attachTo: document.body });
  await settle();
  return wrapper;
}

const button = (wrapper, text) => wrapper.findAll("button").find((b) => b.text() === text);
const facts = (wrapper) =>
  Object.fromEntries(wrapper.findAll("dt").map((dt, i) => [dt.text(), wrapper.findAll("dd")[i].text()]));
const takeButton = (wrapper) => wrapper.find('[data-testid="screenshot-take"]');

function selectDevice() {
  const main = useMainStore();
  main.runtime.adb.devices = [
    { serial: "R5CT", model: "Pixel 7", transportId: "7", state: "device", androidVersion: "14", sdkVersion: "34" },
  ];
  main.runtime.adb.activeTransportId = "7";
  main.runtime.adb.activePackageName = "com.example.shop";
}

let wrapper;

beforeEach(() => {
  resetFake();
  resetShellFs();
  setActivePinia(createPinia());
  Object.assign(phone, {
    runs: [], power: ["mWakefulness=Awake"], window: ["mShowingLockscreen=false"], pullCode: 0,
    screen: fakePng(1080, 2400, 3000), put: putFile,
  });
  dialogs.seen = [];
  dialogs.answers = [];
  vi.mocked(loadImage).mockImplementation(async (src) => decodeFakePng(src));
  vi.mocked(renderThumbnail).mockResolvedValue(JPEG);
  for (const t of [...useToast().toasts]) useToast().closeToast(t.id);
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
});

describe("ScreenshotModal, Screenshot tab", () => {
  it("starts empty with the hint and no actions", async () => {
    wrapper = await open();
    expect(wrapper.find("h2").text()).toBe("Screenshot");
    expect(wrapper.findAll('[role="tab"]').map((t) => t.text())).toEqual(["Screenshot", "Gallery"]);
    expect(wrapper.text()).toContain("No screenshot yet");
    expect(wrapper.find(".hint").text()).toBe("Click Take Screenshot to capture the device screen.");
    expect(takeButton(wrapper).text()).toBe("Take Screenshot");
    expect(button(wrapper, "Copy to Clipboard").attributes("disabled")).toBeDefined();
    expect(button(wrapper, "Save As").attributes("disabled")).toBeDefined();
  });

  it("shows the file it is opened with, its facts and no record, writing nothing", async () => {
    putFile("/elsewhere/shot.png", fakePng(720, 1600, 2048));
    wrapper = await open({ screenshotPath: "/elsewhere/shot.png" });
    expect(wrapper.find('[data-testid="screenshot-image"]').attributes("src")).toMatch(/^data:image\/png;base64,iVBORw0KGgo/);
    expect(facts(wrapper)).toEqual({ Dimensions: "720 × 1600", Size: "2.0 KB", Format: "PNG" });
    expect(takeButton(wrapper).text()).toBe("New Screenshot");
    expect(fileText(INDEX)).toBeUndefined();
  });

  it("says when the file cannot be read", async () => {
    wrapper = await open({ screenshotPath: "/elsewhere/gone.png" });
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(wrapper.text()).toContain("Failed to load screenshot");
    expect(wrapper.find('[data-testid="screenshot-image"]').exists()).toBe(false);
  });

  it("captures, shows the capture with its record, writes its thumbnail and index line", async () => {
    selectDevice();
    vi.spyOn(Date, "now").mockReturnValue(CAPTURE_MS);
    wrapper = await open();
    await takeButton(wrapper).trigger("click");
    await settle();

    expect(dialogs.seen).toEqual([]);
    expect(phone.runs.map((args) => args.join(" "))).toEqual([
      "shell 'dumpsys' 'power'",
      "shell 'dumpsys' 'window'",
      "shell 'screencap' '-p' '/sdcard/tv_screenshot_tmp.png'",
      `-t 7 pull /sdcard/tv_screenshot_tmp.png ${CAPTURE}`,
      "shell 'rm' '-f' '/sdcard/tv_screenshot_tmp.png'",
    ]);
    expect(wrapper.find('[data-testid="screenshot-image"]').exists()).toBe(true);
    expect(takeButton(wrapper).text()).toBe("New Screenshot");
    expect(facts(wrapper)).toMatchObject({
      Dimensions: "1080 × 2400", Size: "2.9 KB", Format: "PNG", App: "com.example.shop", Device: "Pixel 7",
      OS: "Android 14 · API 34",
    });
    expect(facts(wrapper).Captured).toMatch(/^2024-03-0[45] \d\d:\d\d$/);
    expect(fileBytes(`${FOLDER}/thumbs/screenshot_2024-03-05T09-07-03-045Z.jpg`)).toEqual(JPEG);
    expect(vi.mocked(renderThumbnail).mock.calls[0][0]).toEqual({ naturalWidth: 1080, naturalHeight: 2400 });
    expect(fileText(INDEX)).toBe(
      '{"file":"screenshot_2024-03-05T09-07-03-045Z.png","capturedAt":1709629623045,"width":1080,"height":2400,' +
        '"size":3000,"package":"com.example.shop","device":"Pixel 7","androidVersion":"14","apiLevel":"34","comment":""}\n',
    );
  });

  it("appends to the index that is there", async () => {
    selectDevice();
    putFile(INDEX, '{"file":"old.png","capturedAt":1}\n');
    wrapper = await open();
    await takeButton(wrapper).trigger("click");
    await settle();
    expect(indexLines().map((r) => r.file)).toEqual(["old.png", expect.stringMatching(/^screenshot_.*\.png$/)]);
  });

  it("still shows and indexes a capture whose thumbnail fails", async () => {
    selectDevice();
    vi.mocked(renderThumbnail).mockRejectedValue(new Error("no canvas"));
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    wrapper = await open();
    await takeButton(wrapper).trigger("click");
    await settle();
    expect(wrapper.find('[data-testid="screenshot-image"]').exists()).toBe(true);
    expect(logged).toHaveBeenCalledWith("[ScreenshotModal] thumbnail generation failed", expect.any(Error));
    expect(indexLines()).toHaveLength(1);
    expect(shellFs.folders.has(`${FOLDER}/thumbs`)).toBe(false);
  });

  it("still shows a capture whose index line cannot be written", async () => {
    selectDevice();
    shellFs.refuse = (command, args) => (command === "write_file" && args.append ? "disk full" : undefined);
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    wrapper = await open();
    await takeButton(wrapper).trigger("click");
    await settle();
    expect(wrapper.find('[data-testid="screenshot-image"]').exists()).toBe(true);
    expect(facts(wrapper).App).toBe("com.example.shop");
    expect(logged).toHaveBeenCalledWith("[ScreenshotModal] index append failed", "disk full");
  });

  it("warns about a locked device first; Cancel captures nothing", async () => {
    selectDevice();
    phone.power = ["mWakefulness=Asleep"];
    phone.window = ["mDreamingLockscreen=true"];
    dialogs.answers = [false];
    wrapper = await open();
    await takeButton(wrapper).trigger("click");
    await settle();
    expect(dialogs.seen.map((d) => d.title)).toEqual(["Device is locked"]);
    expect(phone.runs.some((args) => args.includes("'screencap'"))).toBe(false);
    expect(wrapper.text()).toContain("No screenshot yet");
  });

  it("captures anyway when the user says so", async () => {
    selectDevice();
    phone.power = ["Display Power: state=OFF"];
    dialogs.answers = [true];
    wrapper = await open();
    await takeButton(wrapper).trigger("click");
    await settle();
    expect(dialogs.seen.map((d) => d.title)).toEqual(["Screen is off"]);
    expect(wrapper.find('[data-testid="screenshot-image"]').exists()).toBe(true);
  });

  it.each([
    ["no device is selected", () => {}],
    ["the pull fails", () => { selectDevice(); phone.pullCode = 1; }],
  ])("reports a failed capture when %s", async (_case, arrange) => {
    arrange();
    vi.spyOn(console, "error").mockImplementation(() => {});
    wrapper = await open();
    await takeButton(wrapper).trigger("click");
    await settle();
    expect(dialogs.seen).toEqual([
      { title: "Error", message: "Failed to take screenshot.", variant: "danger", confirmText: "OK", showCancel: false },
    ]);
    expect(wrapper.find('[data-testid="screenshot-image"]').exists()).toBe(false);
    expect(fileText(INDEX)).toBeUndefined();
  });

  it.each([
    ["too many pixels", () => fakePng(12000, 12000, 4096),
      "The image is 12000 × 12000 pixels, more than a screenshot may be (32 megapixels, 16384 on a side). It was not kept."],
    ["no PNG", () => new TextEncoder().encode("<html>Service unavailable</html>"), "The file is not a PNG image. It was not kept."],
    ["too large a file", () => fakePng(1080, 2400, MAX_CAPTURE_BYTES + 1), "The file is larger than 32.00 MB, the most a screenshot may be. It was not kept."],
    ["a PNG that does not decode", () => fakePng(1080, 2400).fill(0xee, 24), "The image could not be read. It was not kept."],
  ])("refuses a capture with %s before decoding it, removes it and says why", async (_case, screen, message) => {
    selectDevice();
    phone.screen = screen();
    // Had it come to decoding, every one of these would fail.
    vi.mocked(loadImage).mockClear().mockRejectedValue(new Error("the image could not be decoded"));
    vi.spyOn(console, "error").mockImplementation(() => {});
    wrapper = await open();
    await takeButton(wrapper).trigger("click");
    await settle();
    expect(dialogs.seen).toEqual([{ title: "Screenshot refused", message, variant: "danger", confirmText: "OK", showCancel: false }]);
    expect([...shellFs.files.keys()].filter((path) => path.startsWith(FOLDER))).toEqual([]);
    expect(wrapper.text()).toContain("Failed to load screenshot");
    expect(vi.mocked(loadImage).mock.calls.length).toBe(message.startsWith("The image could not be read") ? 1 : 0);
  });

  it("copies the PNG to the clipboard as an image", async () => {
    putFile("/elsewhere/shot.png", fakePng(10, 20));
    const written = vi.spyOn(navigator.clipboard, "write").mockResolvedValue();
    wrapper = await open({ screenshotPath: "/elsewhere/shot.png" });
    await button(wrapper, "Copy to Clipboard").trigger("click");
    await settle();
    const [[items]] = written.mock.calls;
    expect(items[0].types).toEqual(["image/png"]);
    const blob = await items[0].getType("image/png");
    expect(new Uint8Array(await blob.arrayBuffer())).toEqual(fakePng(10, 20));
    expect(button(wrapper, "Copied!")).toBeDefined();
  });

  it("tells when the clipboard refuses", async () => {
    putFile("/elsewhere/shot.png", fakePng(10, 20));
    vi.spyOn(navigator.clipboard, "write").mockRejectedValue(new Error("denied"));
    vi.spyOn(console, "error").mockImplementation(() => {});
    wrapper = await open({ screenshotPath: "/elsewhere/shot.png" });
    await button(wrapper, "Copy to Clipboard").trigger("click");
    await settle();
    expect(toast()).toContain("Failed to copy to clipboard");
    expect(button(wrapper, "Copied!")).toBeUndefined();
  });

  it("saves a copy where the user chooses, under the offered name", async () => {
    putFile("/elsewhere/shot.png", fakePng(10, 20));
    putFile("/home/user/Pictures/.keep", "");
    shellFs.saveAnswer = "/home/user/Pictures/mine.png";
    vi.spyOn(Date, "now").mockReturnValue(new Date(2024, 2, 5, 9, 7, 3).getTime());
    wrapper = await open({ screenshotPath: "/elsewhere/shot.png" });
    await button(wrapper, "Save As").trigger("click");
    await settle();
    const saveCall = shellFs.calls.find((c) => c.plugin === "dialog");
    expect(saveCall.args.options).toEqual({
      title: null,
      defaultPath: "tv_screenshot_2024-03-05_09-07-03.png",
      filters: [{ name: "PNG Image", extensions: ["png"] }],
    });
    expect(fileBytes("/home/user/Pictures/mine.png")).toEqual(fakePng(10, 20));
    expect(button(wrapper, "Saved!")).toBeDefined();
  });

  it.each([
    ["the user cancels", null, 0, []],
    ["the copy fails", "/nowhere/mine.png", 1, ["Failed to save file"]],
  ])("saves nothing when %s", async (_case, answer, copies, toasts) => {
    putFile("/elsewhere/shot.png", fakePng(10, 20));
    shellFs.saveAnswer = answer;
    vi.spyOn(console, "error").mockImplementation(() => {});
    wrapper = await open({ screenshotPath: "/elsewhere/shot.png" });
    await button(wrapper, "Save As").trigger("click");
    await settle();
    expect(shellFs.calls.filter((c) => c.command === "copy_file")).toHaveLength(copies);
    expect(shellFs.files.has("/nowhere/mine.png")).toBe(false);
    expect(button(wrapper, "Saved!")).toBeUndefined();
    expect(toast()).toEqual(toasts);
  });
});

describe("ScreenshotModal, Gallery tab", () => {
  const record = (file, capturedAt, extra = {}) => JSON.stringify({ file, capturedAt, ...extra });

  async function openGallery() {
    wrapper = await open();
    await wrapper.find('[data-testid="screenshot-tab-gallery"]').trigger("click");
    await settle();
  }

  const tiles = () => wrapper.findAll('[data-testid="screenshot-tile"]');
  const tileFiles = () => tiles().map((t) => t.attributes("data-file"));

  it("says when there are no captures", async () => {
    await openGallery();
    expect(wrapper.text()).toContain("No screenshots yet");
    expect(wrapper.text()).toContain("Screenshots you capture will appear here.");
  });

  it("lists the index newest first, once per file, skipping bad lines", async () => {
    putFile(`${FOLDER}/a.png`, fakePng(1, 1));
    putFile(`${FOLDER}/b.png`, fakePng(1, 1));
    putFile(`${FOLDER}/thumbs/b.jpg`, JPEG);
    putFile(INDEX, [record("a.png", 100), "{broken", record("b.png", 300), record("a.png", 500), ""].join("\n"));
    await openGallery();
    expect(tileFiles()).toEqual(["a.png", "b.png"]);
    const sources = tiles().map((t) => t.find("img").attributes("src"));
    expect(sources[0]).toMatch(/^data:image\/png;base64,/);
    expect(sources[1]).toMatch(/^data:image\/jpeg;base64,/);
    expect(wrapper.find('[data-testid="screenshot-page"]').exists()).toBe(false);
  });

  it("leaves a tile empty when neither its thumbnail nor its capture can be read", async () => {
    putFile(INDEX, record("gone.png", 1));
    await openGallery();
    expect(tileFiles()).toEqual(["gone.png"]);
    expect(tiles()[0].find("img").exists()).toBe(false);
  });

  it("does not decode a capture past the limits for its tile", async () => {
    putFile(`${FOLDER}/huge.png`, fakePng(12000, 12000));
    putFile(INDEX, record("huge.png", 1));
    await openGallery();
    expect(tileFiles()).toEqual(["huge.png"]);
    expect(tiles()[0].find("img").exists()).toBe(false);
    expect(fileBytes(`${FOLDER}/huge.png`)).toEqual(fakePng(12000, 12000));
  });

  it("rebuilds an empty index from the PNG files' times", async () => {
    putFile(`${FOLDER}/older.png`, fakePng(1, 1), { mtime: 1000 });
    putFile(`${FOLDER}/newer.PNG`, fakePng(1, 1), { mtime: 2000 });
    putFile(`${FOLDER}/born.png`, fakePng(1, 1), { mtime: 9000, birthtime: 1500 });
    putFile(`${FOLDER}/notes.txt`, "x");
    putFile(`${FOLDER}/thumbs/older.jpg`, JPEG);
    putFile(INDEX, "\n{broken\n");
    await openGallery();
    expect(tileFiles()).toEqual(["newer.PNG", "born.png", "older.png"]);
    expect(indexLines()).toEqual(
      expect.arrayContaining([
        { file: "older.png", capturedAt: 1000 },
        { file: "newer.PNG", capturedAt: 2000 },
        { file: "born.png", capturedAt: 1500 },
      ]),
    );
    expect(indexLines()).toHaveLength(3);
  });

  it("opens a tile in the Screenshot tab with its record", async () => {
    putFile(`${FOLDER}/a.png`, fakePng(1080, 2400, 1500));
    putFile(INDEX, record("a.png", CAPTURE_MS, { package: "com.example.shop", device: "Pixel 7" }));
    await openGallery();
    await tiles()[0].trigger("click");
    await settle();
    expect(wrapper.find('[data-testid="screenshot-tile"]').exists()).toBe(false);
    expect(wrapper.find('[data-testid="screenshot-image"]').isVisible()).toBe(true);
    expect(facts(wrapper)).toMatchObject({ Dimensions: "1080 × 2400", Size: "1.5 KB", App: "com.example.shop", Device: "Pixel 7" });
    expect(facts(wrapper).OS).toBeUndefined();
  });

  it("pages by 24, and deleting the only capture of the last page moves to page 1", async () => {
    const lines = [];
    for (let i = 0; i < 25; i++) {
      const file = `s${String(i).padStart(2, "0")}.png`;
      putFile(`${FOLDER}/${file}`, fakePng(1, 1));
      lines.push(record(file, 1000 + i));
    }
    putFile(`${FOLDER}/thumbs/s00.jpg`, JPEG);
    putFile(INDEX, lines.join("\n"));
    await openGallery();
    expect(tiles()).toHaveLength(24);
    expect(wrapper.find('[data-testid="screenshot-page"]').text()).toBe("Page 1 of 2");
    expect(button(wrapper, "Previous").attributes("disabled")).toBeDefined();

    await button(wrapper, "Next").trigger("click");
    await settle();
    expect(wrapper.find('[data-testid="screenshot-page"]').text()).toBe("Page 2 of 2");
    expect(tileFiles()).toEqual(["s00.png"]);

    await tiles()[0].find('[data-testid="screenshot-delete"]').trigger("click");
    await settle();
    expect(shellFs.files.has(`${FOLDER}/s00.png`)).toBe(false);
    expect(shellFs.files.has(`${FOLDER}/thumbs/s00.jpg`)).toBe(false);
    expect(indexLines()).toHaveLength(24);
    expect(indexLines().some((r) => r.file === "s00.png")).toBe(false);
    expect(wrapper.find('[data-testid="screenshot-page"]').exists()).toBe(false);
    expect(tiles()).toHaveLength(24);
    expect(tiles().every((t) => t.find("img").exists())).toBe(true);
  });

  it("deletes a capture that has no thumbnail", async () => {
    putFile(`${FOLDER}/a.png`, fakePng(1, 1));
    putFile(`${FOLDER}/b.png`, fakePng(1, 1));
    putFile(INDEX, [record("a.png", 1), record("b.png", 2)].join("\n"));
    await openGallery();
    await tiles()[1].find('[data-testid="screenshot-delete"]').trigger("click");
    await settle();
    expect(tileFiles()).toEqual(["b.png"]);
    expect(fileText(INDEX)).toBe(`${record("b.png", 2)}\n`);
    expect(toast()).toEqual([]);
  });

  it("keeps the tile and tells when the delete fails", async () => {
    putFile(`${FOLDER}/a.png`, fakePng(1, 1));
    putFile(INDEX, record("a.png", 1));
    shellFs.refuse = (command) => (command === "remove" ? "permission denied" : undefined);
    vi.spyOn(console, "error").mockImplementation(() => {});
    await openGallery();
    await tiles()[0].find('[data-testid="screenshot-delete"]').trigger("click");
    await settle();
    expect(toast()).toEqual(["Failed to delete screenshot"]);
    expect(tileFiles()).toEqual(["a.png"]);
    expect(fileText(INDEX)).toBe(record("a.png", 1));
  });
});
