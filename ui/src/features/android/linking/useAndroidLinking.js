// State and actions of the "Link Android Device" modal: pair by QR code or by pairing code, then
// connect on the phone's connection port.
import { nextTick, onBeforeUnmount, onMounted, reactive, ref } from "vue";
import { popModal } from "@/app/kit/modal.js";
import { useMainStore } from "@/app/stores/main.js";
import { adbConnect, adbPair, listAdbDevices } from "@/features/android/adb.js";
import { formatIpAddress } from "./ipAddressInput.js";
import { connectedSuccessfully, hostPort, pairedSuccessfully } from "./pairingAddress.js";
import { generatePairingPassword, generatePairingServiceName, pairingQrContent } from "./pairingPassword.js";
import { drawPairingQr } from "./pairingQr.js";
import { usePairingDiscovery } from "./usePairingDiscovery.js";

const PORT_MAX_LENGTH = 6;
const QR_PAIRING_FAILED = "Pairing with the device failed. Scan the new QR code to try again.";

function newQrCode() {
  const serviceName = generatePairingServiceName();
  const password = generatePairingPassword();
  return { serviceName, password, content: pairingQrContent(serviceName, password) };
}

// canvas: the ref of the QR code's canvas, present on the step "scan".
export function useAndroidLinking(canvas) {
  const main = useMainStore();
  // Switching tabs redraws the same code; only a failed pairing makes a new one.
  let qr = newQrCode();
  const step = ref("scan");
  const pairedAddress = ref("");
  const fields = reactive({ ipAddress: "", pairingPort: "", pairingCode: "", connectionPort: "" });
  const busy = ref(false);
  const error = ref("");
  const discovery = usePairingDiscovery({
    onFound: pairDiscovered,
    onFailed: (text) => {
      error.value = text;
    },
  });
  let closed = false;

  async function drawQr() {
    if (!canvas.value) return;
    try {
      await drawPairingQr(canvas.value, qr.content);
    } catch (cause) {
      console.error("[linking] could not draw the QR code:", cause);
    }
  }

  // "Pair with QR" may have started another discovery while the pairing ran; it has no use now.
  function toConnectStep() {
    if (discovery.waiting.value) discovery.stop();
    step.value = "connect";
  }

  async function pairDiscovered({ address, port }) {
    pairedAddress.value = address;
    let paired = false;
    try {
      paired = pairedSuccessfully(await adbPair(hostPort(address, port), qr.password));
    } catch (cause) {
      console.error("[linking] pairing after the scan failed:", cause);
    }
    if (paired) toConnectStep();
    else await offerNewQrCode();
  }

  // The name the failed code carried has been announced on the network by now, so any device
  // could answer under it: the next try gets a code of its own.
  async function offerNewQrCode() {
    pairedAddress.value = "";
    qr = newQrCode();
    if (closed || step.value !== "scan") return;
    if (discovery.waiting.value) discovery.stop();
    error.value = QR_PAIRING_FAILED;
    await showQrAndLook();
  }

  async function showQrAndLook() {
    step.value = "scan";
    discovery.start(qr.serviceName);
    await nextTick();
    await drawQr();
  }

  async function pairWithQr() {
    error.value = "";
    await showQrAndLook();
  }

  function pairWithCode() {
    discovery.stop();
    error.value = "";
    step.value = "manual";
  }

  function onIpInput(event) {
    const input = event.target;
    const { text, caret } = formatIpAddress(input.value, input.selectionStart ?? input.value.length);
    fields.ipAddress = text;
    input.value = text;
    input.setSelectionRange?.(caret, caret);
  }

  function onPortInput(field, event) {
    const digits = event.target.value.replace(/\D/g, "").slice(0, PORT_MAX_LENGTH);
    fields[field] = digits;
    event.target.value = digits;
  }

  async function pairManually() {
    const { ipAddress, pairingPort, pairingCode } = fields;
    if (!ipAddress || !pairingPort || !pairingCode) {
      error.value = "Please fill in all fields";
      return;
    }
    error.value = "";
    busy.value = true;
    try {
      if (pairedSuccessfully(await adbPair(hostPort(ipAddress, pairingPort), pairingCode))) {
        pairedAddress.value = ipAddress;
        toConnectStep();
      } else {
        error.value = "Pairing failed. Check your IP, port, and code.";
      }
    } catch (cause) {
      console.error("[linking] pairing failed:", cause);
      error.value = "Pairing failed. Please check the connection details and try again.";
    } finally {
      busy.value = false;
    }
  }

  async function connect() {
    const port = fields.connectionPort;
    if (!port) {
      error.value = "Please enter the connection port";
      return;
    }
    error.value = "";
    const address = pairedAddress.value || fields.ipAddress;
    if (!address) {
      error.value = "No IP address available";
      return;
    }
    busy.value = true;
    try {
      if (connectedSuccessfully(await adbConnect(hostPort(address, port)))) {
        step.value = "success";
        main.runtime.adb.devices = await listAdbDevices();
      } else {
        error.value = "Connection failed. Check the port number.";
      }
    } catch (cause) {
      console.error("[linking] connecting failed:", cause);
      error.value = "Connection failed. Please check the port number and try again.";
    } finally {
      busy.value = false;
    }
  }

  // The close button, "Done" and the modal's removal all end here; only the first one counts.
  function stopForGood() {
    if (closed) return false;
    closed = true;
    discovery.stop();
    return true;
  }

  function close() {
    if (stopForGood()) popModal();
  }

  onMounted(() => {
    discovery.start(qr.serviceName);
    drawQr();
  });
  onBeforeUnmount(stopForGood);

  return {
    step, pairedAddress, fields, busy, error, waiting: discovery.waiting,
    pairWithQr, pairWithCode, onIpInput, onPortInput, pairManually, connect, close,
  };
}
