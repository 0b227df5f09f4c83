// Calls back when a word is typed outside text fields, with pauses shorter than `gap`.
const NON_TEXT_INPUTS = new Set(["checkbox", "radio", "range", "button", "submit", "reset", "color", "file", "image"]);
const isTextField = (target) =>
  target instanceof HTMLElement &&
  (target.tagName === "TEXTAREA" || (target.tagName === "INPUT" && !NON_TEXT_INPUTS.has(target.type)));

export function typedWordTrigger(word, callback, gap = 2000, target = window) {
  const wanted = word.toUpperCase();
  let buffer = "";
  let timer = null;

  const onKey = (event) => {
    if (isTextField(event.target)) return;
    buffer += String(event.key ?? "").toUpperCase();
    clearTimeout(timer);
    timer = setTimeout(() => {
      buffer = "";
    }, gap);
    if (buffer.endsWith(wanted)) {
      buffer = "";
      callback();
    }
  };
  target.addEventListener("keydown", onKey);
  return () => {
    target.removeEventListener("keydown", onKey);
    clearTimeout(timer);
  };
}
