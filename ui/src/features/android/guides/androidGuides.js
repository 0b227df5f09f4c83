// Step texts of the two Android setup guides. Both say what linking relies on: Android 11 or newer,
// the same Wi-Fi network, USB debugging on, and pairing only with computers the user trusts.

export const DEVELOPER_MODE_GUIDE_STEPS = [
  {
    title: "Open Settings",
    breadcrumb: "Home → Settings",
    description: "Unlock your Android phone and open the Settings app.",
    details: [
      "Developer options hold USB debugging, which this app needs to reach the phone.",
      "Menu names differ a little between phone makers; pick the closest match.",
    ],
  },
  {
    title: "Find “About phone”",
    breadcrumb: "Settings → About phone",
    description: "Scroll to the bottom of Settings and tap “About phone”.",
    details: ["Some phones call it “About device” or keep it under System."],
  },
  {
    title: "Tap “Build number” 7×",
    breadcrumb: "About phone → Build number ×7",
    description: "Tap “Build number” seven times. The phone counts down the taps left, then asks for your PIN.",
    details: [
      "Some phones keep Build number under “Software information”.",
      "Afterwards “Developer options” appear under Settings → System: turn on “USB debugging” there.",
    ],
    note: "Allow USB debugging only for computers you trust: a trusted computer can install apps and read data on the phone.",
  },
];

export const LINK_DEVICE_GUIDE_STEPS = [
  {
    title: "Open Settings",
    breadcrumb: "Home → Settings",
    description: "Open the Settings app on your phone.",
    details: [
      "Wireless debugging needs Android 11 or newer.",
      "The phone and this computer must be on the same Wi-Fi network.",
    ],
  },
  {
    title: "Go to System",
    breadcrumb: "Settings → System",
    description: "Scroll down and tap “System”.",
    details: ["Developer options must be on already; the “Android Setup” guide shows how."],
  },
  {
    title: "Developer Options",
    breadcrumb: "System → Developer options",
    description: "Tap “Developer options”.",
    details: ["Check that “USB debugging” is turned on in the developer options."],
  },
  {
    title: "Wireless Debugging",
    breadcrumb: "Developer options → Wireless debugging",
    description: "Turn on “Wireless debugging”, then tap its name to open it.",
    details: ["Allow wireless debugging only on a network you trust when the phone asks."],
  },
  {
    title: "Pair Device",
    breadcrumb: "Wireless debugging → Pair device with QR code",
    description: "Tap “Pair device with QR code”.",
    details: ["In this app, “Link New Device” on the Android device page shows the QR code to scan."],
  },
  {
    title: "Scan QR Code",
    breadcrumb: "Pair device → Scan QR code",
    description: "Point the phone's camera at the QR code in this app's “Link Android Device” window.",
    details: [
      "Keep the phone and this computer on the same Wi-Fi network while pairing.",
      "Camera trouble? Choose “Pair with Code” in the app and “Pair device with pairing code” on the phone.",
    ],
  },
  {
    title: "Pairing Complete",
    breadcrumb: "Wireless debugging → Paired devices",
    description: "This computer now appears under “Paired devices”. Enter the port shown under “IP address & Port” in the app to connect.",
    note: "Only pair with computers you trust: a paired computer can install apps and read data on the phone. Remove it under Paired devices when you no longer need it.",
  },
];
