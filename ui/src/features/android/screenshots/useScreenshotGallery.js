// The Gallery tab: the index's captures, newest first, 24 to a page, with delete.
import { computed, reactive, ref, shallowRef } from "vue";
import { showToast } from "@/app/kit/toast.js";
import { capturePath, deleteCapture, loadRecords, screenshotsFolder, tileImage } from "./screenshotFiles.js";
import { clampPage, pageCount, pageOf, sortNewestFirst } from "./screenshotIndex.js";

export function useScreenshotGallery() {
  const folder = ref(null);
  const records = shallowRef([]);
  const page = ref(1);
  const loaded = ref(false);
  // file name -> data address, or null when neither thumbnail nor capture could be read
  const images = reactive({});

  const pages = computed(() => pageCount(records.value.length));
  const visible = computed(() => pageOf(records.value, page.value));

  async function loadImages() {
    const wanted = visible.value.filter((r) => !(r.file in images));
    await Promise.all(
      wanted.map(async (record) => {
        images[record.file] = await tileImage(folder.value, record.file);
      }),
    );
  }

  async function load() {
    folder.value = await screenshotsFolder();
    records.value = folder.value ? sortNewestFirst(await loadRecords(folder.value)) : [];
    for (const file of Object.keys(images)) delete images[file];
    page.value = clampPage(page.value, records.value.length);
    loaded.value = true;
    await loadImages();
  }

  function goTo(n) {
    page.value = clampPage(n, records.value.length);
    return loadImages();
  }

  async function removeCapture(record) {
    try {
      records.value = await deleteCapture(folder.value, record.file, records.value);
    } catch (error) {
      console.error("[ScreenshotModal] delete failed", error);
      showToast("Failed to delete screenshot", { accent: "danger" });
      return;
    }
    delete images[record.file];
    page.value = clampPage(page.value, records.value.length);
    await loadImages();
  }

  const pathOf = (record) => capturePath(folder.value, record.file);

  return { records, page, pages, visible, images, loaded, load, goTo, removeCapture, pathOf };
}
