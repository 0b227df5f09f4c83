// The device page's state and actions.
import { ref } from "vue";
import { useRouter } from "vue-router";
import { openModal } from "@/app/kit/modal.js";
import { showToast } from "@/app/kit/toast.js";
import { useMainStore } from "@/app/stores/main.js";
import { adbDisconnect, enableFirebaseLogTags, listAdbDevices } from "@/features/android/adb.js";
import { pageAd } from "./deviceCards.js";

// Keeps the spinner up long enough to be seen on a fast answer.
export const SETTLE_MS = 500;
const settle = () => new Promise((resolve) => setTimeout(resolve, SETTLE_MS));

export const DEVICES_PATH = "/android";

export function useAndroidDevices() {
  const main = useMainStore();
  const router = useRouter();
  const isLoading = ref(true);
  const adb = main.runtime.adb;

  async function refresh(force) {
    if (adb.devices.length && !force) return;
    isLoading.value = true;
    adb.devices = await listAdbDevices();
    await settle();
    isLoading.value = false;
  }

  function showFeedAd() {
    const ad = pageAd(main.feed.ads, main.runtime.shownAdIds, DEVICES_PATH);
    if (!ad) return;
    main.markAdShown(ad.id);
    openModal("AdModal", { ad }).catch((error) => console.error("[ads] open failed", error));
  }

  async function enter() {
    main.runtime.currentDebuggingMethod = "adb";
    if (!adb.devices.length) await refresh(false);
    isLoading.value = false;
    showFeedAd();
  }

  function back() {
    adb.activeTransportId = null;
    adb.activePackageName = null;
    router.push("/main");
  }

  function selectDevice(transportId) {
    adb.activeTransportId = transportId;
    adb.activePackageName = null;
    enableFirebaseLogTags();
    router.push("/android/packages");
  }

  async function disconnectDevice(serial) {
    await adbDisconnect(serial);
    showToast("Wireless device disconnected", { accent: "success" });
    await refresh(true);
  }

  return { devices: () => adb.devices, isLoading, enter, refresh, back, selectDevice, disconnectDevice };
}
