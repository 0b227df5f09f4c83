// adb actions shared by the menu and the Android pages.
import * as bridge from "@/app/platform/bridge.js";

export const ADB_SIDECAR = "binaries/sidecar/adb";

// True when both runs took place, whatever their exit codes; false when either could not start.
export async function restartAdbServer() {
  try {
    await bridge.sidecar(ADB_SIDECAR, ["kill-server"], { env: { ADB_MDNS: "0" } }).execute();
    await bridge.sidecar(ADB_SIDECAR, ["start-server"], { env: { ADB_MDNS: "0" } }).execute();
    return true;
  } catch {
    return false;
  }
}
