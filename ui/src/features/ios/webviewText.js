// Texts of the web view list: only applications that show at least one page count.
import { countText } from "./deviceText.js";

export const inspectableApps = (apps) => apps.filter((app) => app.pages?.length > 0);

export const viewCount = (app) => countText(app.pages.length, "view", "views");

export function webviewHeader(apps, loading) {
  if (loading) return "Web Inspector · connecting…";
  const shown = inspectableApps(apps);
  const views = shown.reduce((sum, app) => sum + app.pages.length, 0);
  return `Web Inspector · ${countText(shown.length, "app", "apps")}, ${countText(views, "view", "views")}`;
}

export const webviewAppName = (app) => app.name || app.bundle_id || app.id;

export const pageTitle = (page) => page.title || "Untitled";
