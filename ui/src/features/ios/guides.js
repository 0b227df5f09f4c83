// Step texts of the two iOS setup guides, and the phone frame's clock.
export const SETUP_HOST_URL = "http://kelmor.tessavo.app";
export const SIMULATED_NETWORK = "VQZ";

export const PROXY_GUIDE_STEPS = [
  {
    title: "Open Settings",
    breadcrumb: "Home → Settings",
    description: "Unlock your iPhone or iPad and open the Settings app.",
    details: [
      "Can't find it? Swipe down on the home screen and search for Settings with Spotlight.",
      "The proxy applies only to the Wi-Fi network you set it on, not to cellular data.",
    ],
  },
  {
    title: "Open Wi-Fi",
    breadcrumb: "Settings → Wi-Fi",
    description: "Tap Wi-Fi.",
    details: [
      "Wi-Fi must be on and the phone on the same network as this computer, or it cannot reach the proxy.",
      "The network you are connected to has a blue tick.",
    ],
  },
  {
    title: "Open your network",
    breadcrumb: "Wi-Fi → ⓘ your network",
    description: "Tap the ⓘ button next to the connected network.",
    details: ["Tapping the network's name only reconnects to it."],
  },
  {
    title: "Configure Proxy",
    breadcrumb: "Network → Configure Proxy → Manual",
    description: "Scroll down, open \"Configure Proxy\" and choose \"Manual\".",
    details: ["\"Off\" is the default.", "\"Automatic\" uses a PAC URL, which is not used here."],
  },
  {
    title: "Enter server & port",
    breadcrumb: "Manual → Server / Port → Save",
    description: "Type this computer's IP address as Server and the proxy port as Port, as the phone shows. Leave Authentication off and tap Save.",
    note: "No hits showing up? It's almost always this computer's firewall blocking the port, or the phone being on a different network. Remember to set Proxy back to \"Off\" when you're done debugging.",
  },
];

export const CERTIFICATE_GUIDE_STEPS = [
  {
    title: "Download the certificate",
    breadcrumb: `Safari → ${SETUP_HOST_URL} → Install`,
    description: `Open Safari on the phone, go to ${SETUP_HOST_URL} and tap "Install Certificate".`,
    details: [
      "Use Safari: iOS downloads configuration profiles only through Safari.",
      "The proxy must be running and the phone must use it, or the address does not resolve.",
      "The phone then says \"Profile Downloaded\".",
    ],
  },
  {
    title: "Open Device Management",
    breadcrumb: "Settings → General → VPN & Device Management",
    description: "The downloaded profile waits in Settings → General → VPN & Device Management.",
    details: ["Older iOS versions call it \"Profiles\" or \"Profiles & Device Management\"."],
  },
  {
    title: "Install the profile",
    breadcrumb: "Downloaded Profile → Install",
    description: "Tap the \"Tessavo CA\" profile, then \"Install\", and confirm with your passcode.",
    details: ["iOS may ask to confirm more than once."],
  },
  {
    title: "Open About",
    breadcrumb: "Settings → General → About",
    description: "Installing and trusting are two separate steps: the trust switch is under Settings → General → About.",
  },
  {
    title: "Trust the certificate",
    breadcrumb: "About → Certificate Trust Settings → enable",
    description: "At the bottom of About open \"Certificate Trust Settings\" and turn on the switch next to \"Tessavo CA\". Confirm the warning with \"Continue\".",
    note: "Only trust this certificate on a device you control, and remove the profile (Settings → General → VPN & Device Management → Remove Profile) when you're finished — a trusted root CA can intercept all HTTPS on the phone.",
  },
];

// Moves a guide to a step; a step outside the guide is ignored.
export function stepWithin(current, requested, count) {
  return Number.isInteger(requested) && requested >= 0 && requested < count ? requested : current;
}

export function clockText(date) {
  return `${String(date.getHours()).padStart(2, "0")}:${String(date.getMinutes()).padStart(2, "0")}`;
}
