export default {
  key: "debug",
  name: "Debug",
  position: 100,
  platforms: ["android", "ios", "browser"],
  channel: "stable",
  dev: true,
  icon: {
    viewBox: "0 0 24 24",
    fill: "none",
    paths: [
      { d: "M12 4a4 4 0 0 1 4 4v1h2v2h-2v2h2v2h-2.3A4 4 0 0 1 8.3 15H6v-2h2v-2H6V9h2V8a4 4 0 0 1 4-4Z", fill: "#6B7280" },
    ],
  },
  rules: [],
  data: { hits: [] },
};
