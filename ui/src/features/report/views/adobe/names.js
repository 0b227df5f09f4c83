// Readable names of Adobe Analytics variables.
export const VARIABLE_NAMES = {
  AQB: "Action Query Begin", AQE: "Action Query End", ndh: "No Hashing",
  pf: "Privacy Flag", ce: "Character Encoding", ns: "Visitor Namespace",
  s: "Screen Resolution", c: "Color Depth", j: "JavaScript Version",
  v: "Java Enabled", k: "Cookies Enabled", bw: "Browser Width",
  bh: "Browser Height", lrt: "Load Round-Trip", ct: "Connection Type",
  cdp: "Cross-Device Property", D: "Dynamic Variable", pageName: "Page Name",
  pageType: "Page Type", g: "Page URL", r: "Referrer",
  ch: "Channel", server: "Server", pageURL: "Page URL",
  hier: "Hierarchy", events: "Events", pe: "Page Event",
  pev1: "Click URL", pev2: "Link Name", pev3: "Click Coords",
  pidt: "Page ID Type", pid: "Page ID", oid: "Object ID",
  oidt: "Object ID Type", ot: "Object Tag", page: "Page",
  link: "Link", region: "Region", pageIDType: "Page ID Type",
  t: "Local Timestamp", ts: "Server Timestamp", cust_hit_time_gmt: "Custom Hit Time (GMT)",
  aid: "Analytics Visitor ID", vid: "Custom Visitor ID", mid: "Experience Cloud ID (MID)",
  mcorgid: "Experience Cloud Org ID", gid: "Google Visitor ID", fid: "Fallback Visitor ID",
  aamb: "AAM Blob", aamlh: "AAM Location Hint", dpid: "Data Provider ID",
  dpuuid: "Data Provider UUID", dcs: "DCS Region", cc: "Currency Code",
  products: "Products", purchaseID: "Purchase ID", state: "State",
  zip: "Zip", AppID: "App ID", AppName: "App Name",
  AppVersion: "App Version", Launches: "Total Launches", LaunchNumber: "Launch Number",
  LaunchEvent: "Launch Event", InstallEvent: "Install Event", InstallDate: "Install Date",
  UpgradeEvent: "Upgrade Event", CrashEvent: "Crash Event", DailyEngUserEvent: "Daily Engaged User",
  MonthlyEngUserEvent: "Monthly Engaged User", DaysSinceFirstUse: "Days Since First Use", DaysSinceLastUse: "Days Since Last Use",
  HourOfDay: "Hour of Day", DayOfWeek: "Day of Week", DayOfYear: "Day of Year",
  MonthOfYear: "Month of Year", OSVersion: "OS Version", DeviceName: "Device Name",
  Resolution: "Resolution", CarrierName: "Carrier Name", RunMode: "Run Mode",
  locale: "Locale", language: "Language", PrevSessionLength: "Previous Session Length",
  PrevSessionPause: "Previous Session Pause", IgnoredSessionLength: "Ignored Session Length", PlatformName: "Platform Name",
  PlatformVersion: "Platform Version", BatteryLevel: "Battery Level", NetworkType: "Network Type",
};

const lastSegment = (name) => {
  const parts = String(name).split(".");
  return parts[parts.length - 1];
};
const entry = (name) => (Object.hasOwn(VARIABLE_NAMES, name) ? VARIABLE_NAMES[name] : undefined);

export function readableVariableName(name) {
  const direct = entry(name);
  if (direct) return direct;
  const segment = lastSegment(name);
  const bySegment = entry(segment);
  if (bySegment) return bySegment;
  let m;
  if ((m = /^v(\d+)$/.exec(segment))) return `eVar ${m[1]}`;
  if ((m = /^c(\d+)$/.exec(segment))) return `Prop ${m[1]}`;
  if ((m = /^h(\d+)$/.exec(segment))) return `Hierarchy ${m[1]}`;
  if ((m = /^(?:list|l)(\d+)$/.exec(segment))) return `List Var ${m[1]}`;
  return name;
}

const IDENTITY = ["aid", "vid", "mid", "gid", "fid", "mcorgid", "cdp"];
const MARKETING = ["aamb", "aamlh", "dcs", "dpid", "dpuuid"];
const LIFECYCLE = ["AppID", "AppName", "LaunchEvent", "InstallEvent", "UpgradeEvent", "CrashEvent", "DailyEngUserEvent", "MonthlyEngUserEvent", "Launches", "LaunchNumber", "DaysSinceFirstUse", "DaysSinceLastUse", "HourOfDay", "DayOfWeek", "DayOfYear", "MonthOfYear", "OSVersion", "DeviceName", "Resolution", "CarrierName", "RunMode", "locale", "language", "PrevSessionLength", "PrevSessionPause", "InstallDate", "IgnoredSessionLength"];
const APP_STATE = ["PlatformName", "PlatformVersion", "AppVersion", "BatteryLevel", "NetworkType", "state"];
const STANDARD = ["pageName", "pageType", "g", "r", "pageURL", "ch", "server", "ts", "t", "cc", "pid", "pidt", "oid", "oidt", "ot", "gn", "aqp", "mlt", "sv", "ssv", "ttp", "pccr", "D"];

export const CUSTOM_CATEGORIES = ["eVars", "Props", "Hierarchy", "List Vars"];
export const DISPLAY_CATEGORIES = ["Standard", "Activity Map", "Lifecycle", "App State", "Acquisition", "Identity", "Marketing Cloud", "Context Data", "Other", "Raw"];

export function categoryOf(name) {
  const whole = String(name);
  const segment = lastSegment(whole);
  if (/^v\d+$/.test(segment)) return "eVars";
  if (/^c\d+$/.test(segment)) return "Props";
  if (/^h\d+$/.test(segment)) return "Hierarchy";
  if (/^(?:list|l)\d+$/.test(segment)) return "List Vars";
  if (segment === "events" || segment === "pe" || /^pev\d+$/.test(segment)) return "events";
  if (whole.includes("activitymap")) return "Activity Map";
  if (IDENTITY.includes(segment)) return "Identity";
  if (MARKETING.includes(segment) || segment.startsWith("AMCV_")) return "Marketing Cloud";
  if (LIFECYCLE.includes(segment)) return "Lifecycle";
  if (APP_STATE.includes(segment)) return "App State";
  if (segment === "referrer" || whole.includes("acquisition")) return "Acquisition";
  if (STANDARD.includes(segment)) return "Standard";
  if (whole.startsWith("c.") || whole.includes(".c.")) return "Context Data";
  return "Other";
}

// The number at the end of a variable's last segment, for ordering custom variables.
export function trailingNumber(name) {
  const m = /(\d+)$/.exec(lastSegment(name));
  return m ? Number(m[1]) : 0;
}
