import { regexCi } from "./patterns.js";

export default {
  key: "branch",
  name: "Branch",
  position: 4,
  platforms: ["ios"],
  channel: "stable",
  icon: {
    viewBox: "0 0 24 24",
    fill: "none",
    paths: [
      { d: "M7 3a2.5 2.5 0 1 1 0 5 2.5 2.5 0 0 1 0-5Zm10 6a2.5 2.5 0 1 1 0 5 2.5 2.5 0 0 1 0-5ZM7 16a2.5 2.5 0 1 1 0 5 2.5 2.5 0 0 1 0-5Z", fill: "#0075FF" },
      { d: "M6.2 8h1.6v8H6.2V8Zm1.3 2.2 7.6.9-.2 1.6-7.6-.9.2-1.6Z", fill: "#0075FF" },
    ],
  },
  rules: [
    {
      enabled: true,
      notes: "Capture all Branch API requests (api*.branch.io)",
      match: {
        hosts: [regexCi("^api[\\w-]*\\.branch\\.io$")],
      },
      action: { hitType: "hit" },
    },
  ],
  data: { hits: [] },
};
