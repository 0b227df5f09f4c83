// The main window blocks the keys that open developer tools, page source or a reload, and the context menu.
export function isLockedKey(event) {
  const key = String(event.key ?? "").toLowerCase();
  const ctrl = event.ctrlKey || event.metaKey;
  if (key === "f12" || key === "f5") return true;
  if (ctrl && event.shiftKey && ["i", "j", "c", "r"].includes(key)) return true;
  if (ctrl && event.altKey && key === "i") return true;
  if (ctrl && !event.shiftKey && ["u", "r"].includes(key)) return true;
  return false;
}

export function installKeyLockdown(target = window) {
  const onKey = (event) => {
    if (isLockedKey(event)) {
      event.preventDefault();
      event.stopPropagation();
    }
  };
  const onContextMenu = (event) => event.preventDefault();
  target.addEventListener("keydown", onKey, true);
  target.addEventListener("contextmenu", onContextMenu, true);
  return () => {
    target.removeEventListener("keydown", onKey, true);
    target.removeEventListener("contextmenu", onContextMenu, true);
  };
}
