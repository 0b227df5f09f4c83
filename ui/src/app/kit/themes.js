// The colour themes, in menu order.
const base = (surface, container, high, outlineVariant, outline, onSurface, hover) => ({
  "--color-surface": surface,
  "--color-surface-container": container,
  "--color-surface-container-high": high,
  "--color-outline-variant": outlineVariant,
  "--color-outline": outline,
  "--color-on-surface": onSurface,
  "--color-hover": hover,
});

const accents = (primary, neutral, success, warning, danger, info, onAccent) => {
  const vars = {};
  for (const [name, value] of Object.entries({ primary, neutral, success, warning, danger, info })) {
    vars[`--color-${name}`] = value;
    vars[`--color-on-${name}`] = onAccent;
  }
  return vars;
};

export const themes = [
  { id: "vqz-light", name: "vqz-light", mode: "light",
    vars: base("#F9FAFB", "#FFFFFF", "#F3F4F6", "#E5E7EB", "#D1D5DB", "#111827", "#F3F4F6") },
  { id: "vqz-dark", name: "vqz-dark", mode: "dark",
    vars: base("#0E0E0E", "#18181B", "#262626", "#262626", "#404040", "#FFFFFF", "#262626") },
  { id: "vqz-github-light", name: "vqz-github-light", mode: "light",
    vars: { ...base("#FFFFFF", "#F6F8FA", "#EAEEF2", "#D8DEE4", "#D0D7DE", "#1F2328", "#EAEEF2"),
      ...accents("#1F883D", "#6E7781", "#1A7F37", "#9A6700", "#CF222E", "#0969DA", "#FFFFFF") } },
  { id: "vqz-github-dark", name: "vqz-github-dark", mode: "dark",
    vars: { ...base("#0D1117", "#161B22", "#21262D", "#30363D", "#484F58", "#E6EDF3", "#21262D"),
      ...accents("#238636", "#6E7681", "#2EA043", "#9E6A03", "#DA3633", "#2F81F7", "#FFFFFF") } },
  { id: "catppuccin-macchiato", name: "catppuccin-macchiato", mode: "dark",
    vars: { ...base("#24273A", "#2C2F44", "#363A4F", "#494D64", "#5B6078", "#CAD3F5", "#363A4F"),
      ...accents("#C6A0F6", "#8087A2", "#A6DA95", "#EED49F", "#ED8796", "#8AADF4", "#181926") } },
];

export const MANAGED_PROPERTIES = [
  "--color-surface", "--color-surface-container", "--color-surface-container-high",
  "--color-outline-variant", "--color-outline", "--color-on-surface", "--color-hover",
  ...["primary", "neutral", "success", "warning", "danger", "info"].flatMap((a) => [`--color-${a}`, `--color-on-${a}`]),
];

export function themeById(id) {
  return themes.find((t) => t.id === id) ?? themes[0];
}

// Pickers list the current theme first, the others in list order.
export function themesCurrentFirst(currentId) {
  const current = themes.find((t) => t.id === currentId);
  return current ? [current, ...themes.filter((t) => t !== current)] : [...themes];
}
