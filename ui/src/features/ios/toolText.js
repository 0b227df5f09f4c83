// Texts of the tool panels (apps, provisioning and configuration profiles) of the iOS device tools screen.
import { countText } from "./deviceText.js";

// "Apps on Ann's iPhone · 3 apps", or "… · loading…" while the list is read.
export function toolHeader(prefix, device, loading, count) {
  return `${prefix} ${device?.name || "device"} · ${loading ? "loading…" : count}`;
}

export const appCount = (apps) => countText(apps.length, "app", "apps");
export const profileCount = (profiles) => countText(profiles.length, "profile", "profiles");

export function appVersionText(app) {
  const version = app.version ?? "";
  return app.build ? `${version} (${app.build})`.trim() : version;
}

// Profile dates are whole seconds since 1970; `now` is in milliseconds as Date.now() gives it.
export const isExpired = (profile, now) => profile.expires_at != null && profile.expires_at * 1000 < now;

export function shortDate(seconds, locale) {
  if (seconds == null) return "—";
  return new Date(seconds * 1000).toLocaleDateString(locale, { year: "numeric", month: "short", day: "numeric" });
}

export function profileBadges(profile, now) {
  const badges = [];
  if (isExpired(profile, now)) badges.push({ text: "Expired", accent: "danger" });
  if (profile.get_task_allow) badges.push({ text: "Debuggable", accent: "success" });
  if (profile.provisions_all_devices) badges.push({ text: "All devices", accent: "info" });
  return badges;
}

// "Team · TEAMID · 3 devices"; a profile for all devices has no count.
export function profileLine(profile) {
  const parts = [profile.team_name, profile.team_id].filter(Boolean);
  if (!profile.provisions_all_devices) parts.push(countText(profile.device_count ?? 0, "device", "devices"));
  return parts.join(" · ");
}

export function configProfileBadges(profile) {
  const badges = [];
  if (profile.is_proxy_ca) badges.push({ text: "Proxy CA", accent: "success" });
  else if (profile.has_certificate) badges.push({ text: "Certificate", accent: "info" });
  if (profile.removal_disallowed) badges.push({ text: "Locked", accent: "warning" });
  return badges;
}

export const configProfileLine = (profile) => (profile.organization ? `${profile.organization} · ${profile.identifier}` : profile.identifier);
