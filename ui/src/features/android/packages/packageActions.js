// What the app page does for a package: debug it, uninstall, download its APKs, launch it.
import { escapeHtml } from "@/app/kit/dialogHtml.js";
import { openDialog } from "@/app/kit/modal.js";
import { closeToast, showToast } from "@/app/kit/toast.js";
import { launchPackage, pullApks, setFirebaseDebugApp, uninstallApp } from "@/features/android/adb.js";
import { pickFolder } from "@/features/android/hostFiles.js";
import { startLogcatCapture } from "@/features/android/logcat/logcat.js";

const showError = (message) => openDialog({ title: "Error", message, variant: "danger", confirmText: "OK", showCancel: false });

// A toast that stays until closed: "title — detail".
export function showLoadingToast({ title = "Loading…", detail } = {}) {
  return showToast(detail ? `${title} — ${detail}` : title, { loading: true, duration: 0 });
}

// `reload()` runs the page's forced load.
export function createPackageActions({ main, router, reload }) {
  async function setActivePackageName(name) {
    if ((await setFirebaseDebugApp(name)) !== true) {
      await showError("Failed to set debug package");
      return;
    }
    main.runtime.adb.activePackageName = name;
    await startLogcatCapture();
    await router.push("/report");
  }

  async function uninstallPackage(name) {
    const confirmed = await openDialog({
      title: "Uninstall App?",
      message: `Are you sure you want to uninstall ${name}?`,
      variant: "danger",
      confirmText: "Yes, uninstall it!",
      cancelText: "Cancel",
    });
    if (confirmed !== true) return;
    const toast = showLoadingToast({ title: "Uninstalling..." });
    const removed = await uninstallApp(name).finally(() => closeToast(toast));
    if (!removed) {
      await showError("Failed to uninstall the app.");
      return;
    }
    await reload();
    await openDialog({ title: "Uninstalled!", message: "The app has been uninstalled successfully.", variant: "success", confirmText: "OK", showCancel: false });
  }

  async function downloadApk(name) {
    const folder = await pickFolder("Select folder to save APK");
    if (!folder) return;
    const toast = showLoadingToast({ title: "Downloading APK...", detail: `Pulling ${name} from device` });
    const files = await pullApks(name, folder).finally(() => closeToast(toast));
    if (!files.length) {
      await showError("Failed to download the APK.");
      return;
    }
    await openDialog({
      title: "Downloaded!",
      html: `Downloaded ${files.length} file(s) to:<br><small>${escapeHtml(folder)}</small>`,
      variant: "success",
      confirmText: "OK",
      showCancel: false,
    });
  }

  async function launchApp(name) {
    if ((await launchPackage(name)) !== true) await showError("Failed to launch the app.");
  }

  return { setActivePackageName, uninstallPackage, downloadApk, launchApp, refreshPackages: reload };
}
