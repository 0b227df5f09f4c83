import { describe, expect, it } from "vitest";
import {
  appVersionText, configProfileBadges, configProfileLine, isExpired, profileBadges, profileLine, shortDate, toolHeader,
} from "./toolText.js";

const NOW = Date.UTC(2024, 5, 1, 12);
const DAY = 86400;
const nowSeconds = NOW / 1000;
const texts = (badges) => badges.map((badge) => badge.text);

describe("tool texts", () => {
  it.each([
    [{ name: "Ann's iPhone" }, false, "Apps on Ann's iPhone · 2 apps"],
    [{ name: null }, false, "Apps on device · 2 apps"],
    [{ name: "Ann's iPhone" }, true, "Apps on Ann's iPhone · loading…"],
  ])("heads the list of %j (loading %s) with %s", (device, loading, header) => {
    expect(toolHeader("Apps on", device, loading, "2 apps")).toBe(header);
  });

  it.each([
    [{ version: "1.2", build: "45" }, "1.2 (45)"],
    [{ version: "1.2", build: null }, "1.2"],
    [{ version: null, build: "45" }, "(45)"],
    [{ version: null, build: null }, ""],
  ])("writes the version of %j as %j", (app, text) => {
    expect(appVersionText(app)).toBe(text);
  });

  it.each([
    ["a day ago", nowSeconds - DAY, true],
    ["tomorrow", nowSeconds + DAY, false],
    ["this very second", nowSeconds, false],
    ["never", null, false],
  ])("a profile expiring %s is expired: %s", (_when, expiresAt, expired) => {
    expect(isExpired({ expires_at: expiresAt }, NOW)).toBe(expired);
  });

  it("writes the expiry as a short local date, or a dash without one", () => {
    // Midday UTC, so the day is the same in every time zone a test machine may use.
    expect(shortDate(Date.UTC(2024, 2, 15, 12) / 1000, "en-US")).toBe("Mar 15, 2024");
    expect(shortDate(null, "en-US")).toBe("—");
  });
});

describe("provisioning profile rows", () => {
  const base = { team_name: "Acme Inc", team_id: "AB12CD34EF", expires_at: nowSeconds + DAY, provisions_all_devices: false, device_count: 3, get_task_allow: false };
  it.each([
    ["a plain profile", {}, [], "Acme Inc · AB12CD34EF · 3 devices"],
    ["one device", { device_count: 1 }, [], "Acme Inc · AB12CD34EF · 1 device"],
    ["an expired debug profile", { expires_at: nowSeconds - DAY, get_task_allow: true }, ["Expired", "Debuggable"], "Acme Inc · AB12CD34EF · 3 devices"],
    ["an enterprise profile", { provisions_all_devices: true, device_count: 0 }, ["All devices"], "Acme Inc · AB12CD34EF"],
    ["a profile without team", { team_name: null, team_id: null, expires_at: null }, [], "3 devices"],
  ])("%s", (_name, fields, badges, line) => {
    const profile = { ...base, ...fields };
    expect(texts(profileBadges(profile, NOW))).toEqual(badges);
    expect(profileLine(profile)).toBe(line);
  });
});

describe("configuration profile rows", () => {
  const base = { identifier: "com.acme.wifi", organization: null, is_proxy_ca: false, has_certificate: false, removal_disallowed: false };
  it.each([
    ["the proxy CA, which also carries a certificate", { is_proxy_ca: true, has_certificate: true, organization: "Tessavo" }, ["Proxy CA"], "Tessavo · com.acme.wifi"],
    ["a locked certificate", { has_certificate: true, removal_disallowed: true }, ["Certificate", "Locked"], "com.acme.wifi"],
    ["a plain profile", { organization: "Acme" }, [], "Acme · com.acme.wifi"],
  ])("%s", (_name, fields, badges, line) => {
    const profile = { ...base, ...fields };
    expect(texts(configProfileBadges(profile))).toEqual(badges);
    expect(configProfileLine(profile)).toBe(line);
  });
});
