import { endsWith } from "./patterns.js";

export default {
  key: "piano",
  name: "Piano Analytics",
  position: 3,
  platforms: ["ios", "browser"],
  channel: "stable",
  icon: {
    viewBox: "0 0 24 24",
    fill: "none",
    paths: [
      { d: "M12 2a10 10 0 1 0 0 20 10 10 0 0 0 0-20Z", fill: "#2B2A6B" },
      { d: "M9 7h4.2a3.3 3.3 0 0 1 0 6.6H11V17H9V7Zm2 2v2.6h2.1a1.3 1.3 0 0 0 0-2.6H11Z", fill: "#FFFFFF" },
    ],
  },
  rules: [
    {
      enabled: true,
      notes: "Intercept Piano Analytics collection (*.xiti.com, *.pa-cd.com, *.piano.io)",
      match: {
        hosts: [endsWith(".xiti.com"), endsWith(".pa-cd.com"), endsWith(".piano.io")],
      },
      action: { hitType: "hit" },
    },
  ],
  data: { hits: [] },
};
