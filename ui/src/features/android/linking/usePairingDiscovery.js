// Looks for the phone's pairing service after it scanned the QR code. Each start is a session of
// its own: a late answer or event of an earlier session changes nothing. The back end reports only
// the service announced under the name the QR code carries.
import { ref } from "vue";
import * as bridge from "@/app/platform/bridge.js";
import { messageOf } from "@/app/stores/appError.js";
import { discoveredService } from "./pairingAddress.js";

export const FOUND_EVENT = "mdns_device_found";
export const STOP_EVENT = "stop_mdns_service";
export const DISCOVER_COMMAND = "discover_network_devices";

export function usePairingDiscovery({ onFound, onFailed }) {
  const waiting = ref(false);
  let session = null;

  function dropListener() {
    const ended = session;
    session = null;
    ended?.unlisten?.();
  }

  function stop() {
    dropListener();
    bridge.emit(STOP_EVENT).catch((error) => console.error("[linking] could not stop the discovery:", error));
    waiting.value = false;
  }

  function handle(own, payload) {
    if (session !== own) return;
    const service = discoveredService(payload);
    if (!service) return;
    stop();
    onFound(service);
  }

  // Listens before asking for the discovery, so a quick answer is not missed. A discovery that
  // cannot start says so instead of leaving the user waiting for a scan that is never seen.
  async function start(instanceName) {
    dropListener();
    const own = { unlisten: null };
    session = own;
    waiting.value = true;
    try {
      const unlisten = await bridge.listen(FOUND_EVENT, (event) => handle(own, event?.payload));
      if (session !== own) {
        unlisten();
        return;
      }
      own.unlisten = unlisten;
      await bridge.invoke(DISCOVER_COMMAND, { instanceName });
    } catch (error) {
      if (session !== own) return;
      dropListener();
      waiting.value = false;
      onFailed(`Couldn't start looking for the device: ${messageOf(error)}`);
    }
  }

  return { waiting, start, stop };
}
