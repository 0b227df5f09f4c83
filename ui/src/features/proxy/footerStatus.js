// The texts and dot colours of the proxy footer.
import { defaultInterface } from "@/features/ios/endpoint.js";

export function proxyModeStatus({ port, isStarting }) {
  if (port > 0) return { text: "Proxy active", dot: "success" };
  if (isStarting) return { text: "Starting…", dot: "warning" };
  return { text: "Proxy off", dot: "neutral" };
}

export function listenerStatus({ port, isStarting }) {
  if (port > 0) return { text: `Listening :${port}`, dot: "success" };
  if (isStarting) return { text: "Starting…", dot: "warning" };
  return { text: "Stopped", dot: "neutral" };
}

export function serverPanel({ port }, interfaces) {
  const listening = port > 0;
  const ipv4 = defaultInterface(interfaces)?.ipv4 ?? "";
  return { state: listening ? "Listening" : "Stopped", address: listening ? `${ipv4}:${port}` : "" };
}
