// Texts built from host information for the About window, the interfaces list and the news.
export function newsLink(link) {
  try {
    const url = new URL(link);
    url.searchParams.set("utm_source", "app");
    url.searchParams.set("utm_medium", "main_screen");
    url.searchParams.set("utm_campaign", "latest_news");
    return url.toString();
  } catch {
    return link;
  }
}

export function interfaceTypeLabel(type) {
  const text = String(type ?? "");
  const lower = text.toLowerCase();
  if (["wireless", "802.11", "wi-fi", "wifi"].some((w) => lower.includes(w))) return "Wi-Fi";
  if (lower.includes("ethernet")) return "Ethernet";
  return text;
}

// Interfaces with an IPv4 address, the default one first.
export function ipv4Interfaces(interfaces) {
  const usable = (interfaces ?? []).filter((i) => i.ipv4);
  return [...usable.filter((i) => i.is_default), ...usable.filter((i) => !i.is_default)];
}

export function systemRows(main) {
  const info = main.systemInfo;
  const or = (value) => (value ? String(value) : "—");
  return [
    ["Platform", or(info.platform)],
    ["Operating system", or([info.osType, info.osVersion].filter(Boolean).join(" "))],
    ["Architecture", or(info.arch)],
    ["Family", or(info.family)],
    ["App data folder", or(info.appDataDirPath)],
  ];
}

export function aboutReport(main) {
  const lines = ["Tessavo for Apps", `Version: ${main.version} (${main.channel})`, "", "— System —"];
  for (const [label, value] of systemRows(main)) lines.push(`${label}: ${value}`);
  const network = ipv4Interfaces(main.systemInfo.networkInterfaces);
  if (network.length) {
    lines.push("", "— Network —");
    for (const i of network) lines.push(`${i.name}: ${i.ipv4}${i.is_default ? " (default)" : ""}`);
  }
  return lines.join("\n");
}
