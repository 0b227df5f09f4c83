// Picking an APK into the library and installing it, with the dialogs that explain a refusal and offer
// the manual install from the device's Downloads.
import { openDialog } from "@/app/kit/modal.js";
import { closeToast } from "@/app/kit/toast.js";
import { useMainStore } from "@/app/stores/main.js";
import { showLoadingToast } from "@/features/android/packages/packageActions.js";
import { refreshPackages as refreshDevicePackages } from "@/features/android/packages/packageList.js";
import { DEVICE_APK_FOLDER, apkChecksum, installApk, openDeviceFolder, pushApkToDevice, readApkManifestInfo } from "./apkInstall.js";
import { ensureLibraryFolder, findSameApk, removeQuietly, renameInLibrary, storeUpload } from "./apkLibrary.js";
import { installErrorMessage } from "./installErrors.js";
import { libraryFileName } from "./libraryName.js";

const tell = (title, message, variant) => openDialog({ title, message, variant, confirmText: "OK", showCancel: false });

async function withLoadingToast(title, work) {
  const toast = showLoadingToast({ title });
  try {
    return await work();
  } finally {
    closeToast(toast);
  }
}

const folderOf = (remotePath) => remotePath.slice(0, Math.max(0, remotePath.lastIndexOf("/"))) || DEVICE_APK_FOLDER;

async function offerManualInstall(path, failure) {
  const reason = failure.error ? installErrorMessage(failure.error) : "";
  const upload = await openDialog({
    title: "Ops!",
    message: [reason, "Do you want to upload the APK to your device so you can install it manually?"].filter(Boolean).join(" "),
    variant: "danger",
    confirmText: "Upload to device",
    cancelText: "Close",
  });
  if (upload !== true) return;
  const pushed = await withLoadingToast("Uploading APK to device…", () => pushApkToDevice(path));
  if (!pushed.success) {
    await tell("Ops!", pushed.error || "Could not upload the APK to the device.", "danger");
    return;
  }
  const folder = folderOf(pushed.remotePath);
  const open = await openDialog({
    title: "Uploaded to device",
    message: `The APK was uploaded to ${pushed.remotePath}. Open it on your device and tap Install.`,
    variant: "info",
    confirmText: "Open folder on device",
    cancelText: "Close",
  });
  if (open !== true) return;
  if (!(await openDeviceFolder(folder)).success) {
    await tell("Ops!", `Couldn't open the folder automatically. Open ${folder} in your device's file manager.`, "warning");
  }
}

export function useApkInstall() {
  const main = useMainStore();
  const refreshPackages = () => refreshDevicePackages(main);

  async function installFromPath(path) {
    const result = await withLoadingToast("Installing APK...", () => installApk(path));
    if (!result.success) {
      await offerManualInstall(path, result);
      return false;
    }
    await refreshPackages();
    tell("Hooray!", "The APK has been installed successfully!", "success");
    return true;
  }

  // The test id reaches the dialog's root element, for the end-to-end tests.
  const askToInstall = (title, message, confirmText, testid) =>
    openDialog({ title, message, variant: "info", confirmText, cancelText: "Cancel", "data-testid": testid });

  // `file`: a picked File; `onStored` runs once the file has its library name.
  async function uploadAndInstall(file, onStored) {
    let toast = null;
    const dismiss = () => {
      if (toast !== null) closeToast(toast);
      toast = null;
    };
    try {
      const folder = await ensureLibraryFolder();
      const bytes = new Uint8Array(await file.arrayBuffer());
      toast = showLoadingToast({ title: "Uploading File..." });
      const time = Date.now();
      const stored = await storeUpload(folder, bytes, time);
      const [info, digest] = await Promise.all([readApkManifestInfo(stored), apkChecksum(stored)]);
      const same = digest ? await findSameApk(folder, digest, stored) : null;
      if (same) {
        await removeQuietly(stored);
        dismiss();
        const install = await askToInstall("Already in your library", "This exact APK was uploaded before. Install it now?", "Install", "apk-library-already");
        return install === true ? await installFromPath(same) : false;
      }
      const path = await renameInLibrary(folder, stored, libraryFileName({ info, pickedName: file.name, digest, time }));
      dismiss();
      await onStored?.();
      const install = await askToInstall("Do you want to install the APK?", "The APK will be installed on the current selected device!", "Yes, Install it!", "apk-library-install-confirm");
      return install === true ? await installFromPath(path) : false;
    } catch (error) {
      dismiss();
      console.error("[uploadAndInstall] failed", error);
      await tell("Ops!", "The APK Upload Failed!", "danger");
      return false;
    }
  }

  return { uploadAndInstall, installFromPath, refreshPackages };
}
