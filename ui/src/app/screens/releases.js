// Release history shown in the About window, newest first.
export const RELEASES = [
  { version: "2.0.3", date: "2026-07-27", changes: ["Fix: Standardized Firebase EEC reporting", "Fix: Improved stability"] },
  { version: "2.0.2", date: "2026-07-27", changes: ["Fix: Firebase Reporting for non EU traffic on iOS", "Feature: Support for the Branch vendor"] },
];
