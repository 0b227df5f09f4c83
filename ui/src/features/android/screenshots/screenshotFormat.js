// Texts of the screenshot view: file sizes and the dates in local time.

const KIB = 1024;
const MIB = 1024 * 1024;

export function formatSize(bytes) {
  if (bytes < KIB) return `${bytes} B`;
  if (bytes < MIB) return `${(bytes / KIB).toFixed(1)} KB`;
  return `${(bytes / MIB).toFixed(2)} MB`;
}

const two = (n) => String(n).padStart(2, "0");
const datePart = (d) => `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;

/** "2024-03-05 09:07" */
export function formatCaptured(ms) {
  const d = new Date(ms);
  return `${datePart(d)} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

/** "tv_screenshot_2024-03-05_09-07-03.png", the name offered by "Save As". */
export function saveAsName(date) {
  const d = new Date(date);
  return `tv_screenshot_${datePart(d)}_${two(d.getHours())}-${two(d.getMinutes())}-${two(d.getSeconds())}.png`;
}

/** "Android 14 · API 34", or whichever half is known; "" when neither. */
export function osText(record) {
  const parts = [];
  if (record?.androidVersion) parts.push(`Android ${record.androidVersion}`);
  if (record?.apiLevel) parts.push(`API ${record.apiLevel}`);
  return parts.join(" · ");
}
