// The APK Library modal's state: the library's files against the device's apps, the search, and one
// action at a time.
import { computed, ref } from "vue";
import { openDialog } from "@/app/kit/modal.js";
import { useMainStore } from "@/app/stores/main.js";
import { deleteLibraryFile, listLibrary, openLibraryFolder } from "./apkLibrary.js";
import { entryState, filterEntries, sortEntries } from "./libraryList.js";
import { useApkInstall } from "./useApkInstall.js";

export function useApkLibrary({ close }) {
  const adb = useMainStore().runtime.adb;
  const { uploadAndInstall, installFromPath } = useApkInstall();
  const files = ref([]);
  const loading = ref(true);
  const search = ref("");
  const busy = ref(false);

  const devicePackages = computed(() => (adb.activeTransportId ? adb.packagesByDevice[adb.activeTransportId]?.packages ?? [] : []));
  const entries = computed(() => files.value.map((file) => ({ ...file, ...entryState(file, devicePackages.value) })));
  const shown = computed(() => filterEntries(entries.value, search.value));

  async function reload() {
    loading.value = true;
    files.value = sortEntries(await listLibrary());
    loading.value = false;
  }

  async function oneAtATime(work) {
    if (busy.value) return;
    busy.value = true;
    try {
      await work();
    } finally {
      busy.value = false;
    }
  }

  const upload = (file) => oneAtATime(() => uploadAndInstall(file, reload));

  const install = (entry) =>
    oneAtATime(async () => {
      if (await installFromPath(entry.path)) close();
    });

  const remove = (entry) =>
    oneAtATime(async () => {
      try {
        await deleteLibraryFile(entry.path);
        files.value = files.value.filter((file) => file.path !== entry.path);
      } catch (error) {
        console.error("[InstallApkModal] delete failed", error);
      }
    });

  async function openFolder() {
    try {
      await openLibraryFolder();
    } catch (error) {
      console.error("[InstallApkModal] open folder failed", error);
      const message = typeof error === "string" ? error : error?.message ?? String(error);
      await openDialog({ title: "Could not open folder", message, variant: "danger", confirmText: "OK", showCancel: false });
    }
  }

  return { entries, shown, loading, search, busy, reload, upload, install, remove, openFolder };
}
