// The app page's state: the selected device's list, its search, its load and its height.
import { computed, onBeforeUnmount, ref } from "vue";
import { useRouter } from "vue-router";
import { useMainStore } from "@/app/stores/main.js";
import { SETTLE_MS } from "@/features/android/devices/useAndroidDevices.js";
import { createPackageActions } from "./packageActions.js";
import { filterPackages, refreshPackages, relativeAge } from "./packageList.js";

const settle = () => new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
const AGE_TICK_MS = 30000;

export function useAndroidPackages() {
  const main = useMainStore();
  const router = useRouter();
  const adb = main.runtime.adb;
  const isLoading = ref(true);
  const search = ref("");
  const now = ref(Date.now());
  const entry = computed(() => (adb.activeTransportId ? adb.packagesByDevice[adb.activeTransportId] ?? null : null));
  const shown = computed(() => filterPackages(entry.value?.packages ?? [], search.value));
  const updated = computed(() => (entry.value?.lastUpdated ? relativeAge(entry.value.lastUpdated, now.value) : ""));

  async function load(force) {
    if (!adb.activeTransportId || (!force && entry.value?.packages?.length)) {
      isLoading.value = false;
      return;
    }
    isLoading.value = true;
    await refreshPackages(main);
    now.value = Date.now();
    await settle();
    isLoading.value = false;
  }

  const ticker = setInterval(() => {
    now.value = Date.now();
  }, AGE_TICK_MS);
  onBeforeUnmount(() => clearInterval(ticker));

  async function enter() {
    main.runtime.currentDebuggingMethod = "adb";
    if (!adb.activeTransportId) {
      await router.push("/android");
      return;
    }
    await load(false);
    isLoading.value = false;
  }

  const actions = createPackageActions({ main, router, reload: () => load(true) });
  return { isLoading, search, shown, updated, load, enter, actions };
}

// The list's height: down to 40 px above the window's bottom, at least 200 px.
export function useListHeight(listElement) {
  const maxHeight = ref("calc(100vh - 250px)");
  function measure() {
    const top = listElement.value?.getBoundingClientRect().top ?? 0;
    maxHeight.value = `${Math.max(200, window.innerHeight - top - 40)}px`;
  }
  window.addEventListener("resize", measure);
  onBeforeUnmount(() => window.removeEventListener("resize", measure));
  return maxHeight;
}
