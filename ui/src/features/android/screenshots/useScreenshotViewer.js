// The Screenshot tab: capture, show one file with its facts, copy it and save a copy.
import { computed, onScopeDispose, ref, shallowRef } from "vue";
import { openDialog } from "@/app/kit/modal.js";
import { showToast } from "@/app/kit/toast.js";
import { useMainStore } from "@/app/stores/main.js";
import { save } from "@/shell/dialog.js";
import { copyFile, remove } from "@/shell/fs.js";
import { confirmScreenReady, takeScreenshot } from "./screenshot.js";
import { CaptureRefused, appendIndexRecord, dataAddress, readCapture, splitPath, writeThumbnail } from "./screenshotFiles.js";
import { saveAsName } from "./screenshotFormat.js";
import { captureTimeFromName, indexRecord } from "./screenshotIndex.js";
import { loadImage, renderThumbnail } from "./thumbnail.js";

const FLASH_MS = 2000;

export function useScreenshotViewer() {
  const main = useMainStore();
  // {path, bytes, src, width, height, size, record}
  const shown = shallowRef(null);
  const loading = ref(false);
  const loadFailed = ref(false);
  const capturing = ref(false);
  const copied = ref(false);
  const saved = ref(false);
  const hasImage = computed(() => shown.value !== null);
  const actionsDisabled = computed(() => !hasImage.value || capturing.value);

  // Only the latest show() may change the view.
  let showCount = 0;
  const timers = new Set();
  onScopeDispose(() => {
    showCount++;
    for (const timer of timers) clearTimeout(timer);
  });

  function flash(flag) {
    flag.value = true;
    const timer = setTimeout(() => {
      timers.delete(timer);
      flag.value = false;
    }, FLASH_MS);
    timers.add(timer);
  }

  function clear() {
    showCount++;
    shown.value = null;
    loading.value = false;
    loadFailed.value = false;
  }

  async function recordNewCapture(view, image) {
    const { folder, name } = splitPath(view.path);
    try {
      await writeThumbnail(folder, name, await renderThumbnail(image));
    } catch (error) {
      console.error("[ScreenshotModal] thumbnail generation failed", error);
    }
    const record = indexRecord({
      file: name,
      capturedAt: captureTimeFromName(name) ?? Date.now(),
      width: view.width,
      height: view.height,
      size: view.size,
      device: main.activeDevice,
      packageName: main.runtime.adb.activePackageName,
    });
    return record;
  }

  // A new capture that cannot be shown is not kept: nothing else would ever list or delete it.
  async function discardCapture(path, error) {
    try {
      await remove(path);
    } catch (removeError) {
      console.error("[ScreenshotModal] could not remove", path, removeError);
    }
    const reason = error instanceof CaptureRefused ? error.message : "The image could not be read.";
    await openDialog({
      title: "Screenshot refused",
      message: `${reason} It was not kept.`,
      variant: "danger",
      confirmText: "OK",
      showCancel: false,
    });
  }

  /** Shows a file; a new capture also gets its thumbnail and index line. */
  async function show(path, { record = null, isNew = false } = {}) {
    clear();
    const count = showCount;
    loading.value = true;
    let view;
    let image;
    try {
      const bytes = await readCapture(path);
      const src = dataAddress(bytes, "image/png");
      image = await loadImage(src);
      view = { path, bytes, src, width: image.naturalWidth, height: image.naturalHeight, size: bytes.length, record };
    } catch (error) {
      console.error("[ScreenshotModal] could not load", path, error);
      if (count === showCount) {
        loading.value = false;
        loadFailed.value = true;
      }
      if (isNew) await discardCapture(path, error);
      return;
    }
    if (count !== showCount) return;
    loading.value = false;
    shown.value = view;
    if (!isNew) return;

    const newRecord = await recordNewCapture(view, image);
    if (count === showCount) shown.value = { ...view, record: newRecord };
    try {
      await appendIndexRecord(splitPath(path).folder, newRecord);
    } catch (error) {
      console.error("[ScreenshotModal] index append failed", error);
    }
  }

  async function capture() {
    if (capturing.value) return;
    capturing.value = true;
    try {
      if (!(await confirmScreenReady(openDialog))) return;
      clear();
      const path = await takeScreenshot();
      if (!path) {
        await openDialog({
          title: "Error",
          message: "Failed to take screenshot.",
          variant: "danger",
          confirmText: "OK",
          showCancel: false,
        });
        return;
      }
      await show(path, { isNew: true });
    } finally {
      capturing.value = false;
    }
  }

  async function copyToClipboard() {
    const view = shown.value;
    if (!view) return;
    try {
      const blob = new Blob([view.bytes], { type: "image/png" });
      await navigator.clipboard.write([new ClipboardItem({ "image/png": blob })]);
      flash(copied);
    } catch (error) {
      console.error("[ScreenshotModal] clipboard write failed", error);
      showToast("Failed to copy to clipboard", { accent: "danger" });
    }
  }

  async function saveAs() {
    const view = shown.value;
    if (!view) return;
    try {
      const target = await save({
        defaultPath: saveAsName(Date.now()),
        filters: [{ name: "PNG Image", extensions: ["png"] }],
      });
      if (!target) return;
      await copyFile(view.path, target);
      flash(saved);
    } catch (error) {
      console.error("[ScreenshotModal] save failed", error);
      showToast("Failed to save file", { accent: "danger" });
    }
  }

  return { shown, loading, loadFailed, capturing, copied, saved, hasImage, actionsDisabled, show, capture, copyToClipboard, saveAs };
}
