import { equals, startsWith } from "./patterns.js";

export default {
  key: "amplitude",
  name: "Amplitude",
  position: 1,
  platforms: ["ios", "browser"],
  channel: "stable",
  icon: {
    viewBox: "0 0 24 24",
    fill: "none",
    paths: [
      { d: "M12 2a10 10 0 1 0 0 20 10 10 0 0 0 0-20Z", fill: "#1E61F0" },
      { d: "M7 15.5c1.6-5.2 2.8-8 3.6-8 1.3 0 2 6.6 3.1 6.6.5 0 1.1-.9 1.7-2.6h1.6c-1 3.4-2 4.6-3.3 4.6-2 0-2.5-5.1-3.1-5.1-.4 0-1.1 1.5-2 4.5H7Z", fill: "#FFFFFF" },
    ],
  },
  rules: [
    {
      enabled: false,
      notes: "Intercept Amplitude HTTP API v2",
      match: {
        hosts: [equals("api2.amplitude.com"), equals("api.amplitude.com"), equals("api.eu.amplitude.com")],
        path: [startsWith("/2/httpapi"), startsWith("/mob/httpapi")],
        methods: ["POST"],
      },
      action: { hitType: "hit" },
    },
  ],
  data: { hits: [] },
};
