// Every change of the proxy-relevant settings reaches the running proxy.
import { watch } from "vue";

export function watchProxySettings(settings, main) {
  return watch(
    () => [settings.vendors, settings.safeMode, settings.debugMode, settings.bypass],
    () => main.reloadProxyConfig(),
    { deep: true },
  );
}
