import { endsWith } from "./patterns.js";

export default {
  key: "firebase",
  name: "Firebase",
  position: 0,
  platforms: ["android", "ios"],
  channel: "stable",
  icon: {
    viewBox: "0 0 24 24",
    fill: "none",
    paths: [
      { d: "M4 19.5 6.6 3.2a.5.5 0 0 1 .93-.16L10.3 8.2 4 19.5Z", fill: "#FFA000" },
      { d: "M13.4 9.3 10.3 3.4a.5.5 0 0 0-.88 0L4 19.5l9.4-10.2Z", fill: "#F57F17" },
      { d: "M4 19.5 16.9 6.1a.5.5 0 0 1 .85.28L20 19.5l-7.2 4a1.5 1.5 0 0 1-1.46 0L4 19.5Z", fill: "#FFCA28" },
    ],
  },
  rules: [
    {
      enabled: false,
      notes: "Intercept Firebase Analytics",
      match: {
        hosts: [endsWith("app-measurement.com"), endsWith("google-analytics.com"), endsWith("firebaselogging.googleapis.com")],
        path: [endsWith("/a"), endsWith("/s"), endsWith("/app-measurement")],
      },
      action: { proto: "firebase_analytics_request", hitType: "hit" },
    },
  ],
  data: { hits: [] },
};
