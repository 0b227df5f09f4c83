import { contains, endsWith } from "./patterns.js";

export default {
  key: "adobe",
  name: "Adobe Analytics",
  position: 2,
  platforms: ["ios", "browser"],
  channel: "stable",
  icon: {
    viewBox: "0 0 24 24",
    fill: "none",
    paths: [
      { d: "M3 3h7.2L3 20V3Z", fill: "#FA0F00" },
      { d: "M21 3h-7.2L21 20V3Z", fill: "#FA0F00" },
      { d: "M12 9.2 16.6 20h-3.1l-1.4-3.5H8.8L12 9.2Z", fill: "#FA0F00" },
    ],
  },
  rules: [
    {
      enabled: false,
      notes: "Intercept Adobe Analytics (AppMeasurement / Web SDK `/b/ss/` collection)",
      match: {
        hosts: [endsWith("omtrdc.net"), endsWith("2o7.net")],
        path: [contains("/b/ss/")],
      },
      action: { hitType: "hit" },
    },
  ],
  data: { hits: [] },
};
