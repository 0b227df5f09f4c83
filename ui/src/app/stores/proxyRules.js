// Builds the proxy configuration from the vendor registry and the settings.
import { vendorInChannel } from "@/features/vendors/registry.js";
import { isPlainObject } from "./merge.js";

export function buildProxyRules(registry, channel, enabledKeys, vendorSettings) {
  let counter = 1;
  const rules = [];
  for (const vendor of registry) {
    if (!vendorInChannel(vendor, channel)) continue;
    const enabled = enabledKeys.includes(vendor.key);
    for (const rule of vendor.rules) {
      const built = { id: counter++, priority: rule.priority ?? 1, enabled };
      if (rule.notes !== undefined) built.notes = rule.notes;
      built.match = rule.match;
      built.action = { ...rule.action, vendor: rule.action?.vendor ? rule.action.vendor : vendor.key };
      rules.push(built);
    }
    const custom = vendorSettings?.[vendor.key]?.customRules;
    if (!Array.isArray(custom)) continue;
    for (const rule of custom) {
      const overlay = isPlainObject(rule.action) ? rule.action : {};
      rules.push({
        id: counter++,
        priority: 1,
        enabled,
        notes: "Custom rule",
        match: rule.match,
        action: { ...(vendor.rules[0]?.action ?? {}), ...overlay, vendor: vendor.key },
      });
    }
  }
  return rules;
}

export function buildProxyConfig(base, rules, settings, enabledKeys) {
  const debugMode = settings.debugMode === true;
  return {
    port: base.port,
    host: base.host,
    rules,
    safeMode: debugMode ? false : settings.safeMode !== false,
    debug: debugMode || enabledKeys.includes("debug"),
    bypass: settings.bypass === true,
  };
}
