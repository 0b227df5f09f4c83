// Version checks of the feed.
import { compareVersions } from "compare-versions";

// Throws for a text that is not a version, or a value that is not text.
export function versionLower(a, b) {
  return compareVersions(a, b) < 0;
}

const present = (value) => value !== null && value !== undefined && value !== "";

export function updateStatusFor(version, { stable, minimum_required: minimum } = {}) {
  if (present(minimum) && versionLower(version, minimum)) return "required";
  if (present(stable) && versionLower(version, stable)) return "available";
  return "none";
}
