import { describe, expect, it } from "vitest";
import { aboutReport, interfaceTypeLabel, ipv4Interfaces, newsLink } from "./infoText.js";

const main = (networkInterfaces) => ({
  version: "2.0.3",
  channel: "stable",
  systemInfo: { platform: "linux", osType: "Linux", osVersion: "6.1", arch: "x86_64", family: "", appDataDirPath: "/d/TessavoForApps", networkInterfaces },
});

describe("information texts", () => {
  it.each([
    ["https://news.example/a?x=1", "https://news.example/a?x=1&utm_source=app&utm_medium=main_screen&utm_campaign=latest_news"],
    ["not a link", "not a link"],
  ])("news link %s", (link, expected) => {
    expect(newsLink(link)).toBe(expected);
  });

  it.each([["IEEE 802.11", "Wi-Fi"], ["Wireless LAN", "Wi-Fi"], ["wifi", "Wi-Fi"], ["Gigabit Ethernet", "Ethernet"], ["Loopback", "Loopback"]])(
    "type %s reads %s", (type, label) => {
      expect(interfaceTypeLabel(type)).toBe(label);
    });

  it("lists IPv4 interfaces with the default first", () => {
    const list = ipv4Interfaces([
      { name: "wlan0", ipv4: "192.0.2.7" },
      { name: "tun0", ipv4: null, ipv6: "2001:db8::1" },
      { name: "eth0", ipv4: "198.51.100.2", is_default: true },
    ]);
    expect(list.map((i) => i.name)).toEqual(["eth0", "wlan0"]);
  });

  it("writes the copied report, ending with the system lines without interfaces", () => {
    expect(aboutReport(main([]))).toBe([
      "Tessavo for Apps", "Version: 2.0.3 (stable)", "", "— System —",
      "Platform: linux", "Operating system: Linux 6.1", "Architecture: x86_64", "Family: —", "App data folder: /d/TessavoForApps",
    ].join("\n"));
    expect(aboutReport(main([{ name: "eth0", ipv4: "198.51.100.2", is_default: true }])).split("\n").slice(-3)).toEqual([
      "", "— Network —", "eth0: 198.51.100.2 (default)",
    ]);
  });
});
