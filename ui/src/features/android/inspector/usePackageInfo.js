// The APK Inspector's state: the package record, and the manifest pulled on request.
import { computed, ref } from "vue";
import { manifestSettings } from "./manifestSettings.js";
import { extractManifest, getPackageInfo } from "./packageInfo.js";

export const INSPECTOR_TABS = ["General", "Manifest", "SDKs", "Permissions", "Components", "System"];

export function usePackageInfo(packageName) {
  const info = ref(null);
  const loading = ref(true);
  const tab = ref(INSPECTOR_TABS[0]);
  const manifest = ref(null);
  const settings = ref([]);
  const extracting = ref(false);
  const manifestError = ref("");
  const title = computed(() => info.value?.appLabel || "APK Inspector");

  async function load() {
    loading.value = true;
    try {
      info.value = await getPackageInfo(packageName());
    } catch {
      info.value = null;
    }
    loading.value = false;
  }

  async function extract() {
    if (manifest.value !== null || extracting.value || !info.value?.apkPath) return;
    extracting.value = true;
    manifestError.value = "";
    try {
      const text = await extractManifest(packageName());
      manifest.value = text;
      settings.value = manifestSettings(text);
    } catch (error) {
      manifestError.value = error?.message || String(error);
    } finally {
      extracting.value = false;
    }
  }

  return { info, loading, tab, title, manifest, settings, extracting, manifestError, load, extract };
}
