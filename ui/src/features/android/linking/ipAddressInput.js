// Formats the IPv4 field while the user types: dots go in where a group is complete, characters
// that cannot belong to an address are dropped.
const MAX_DOTS = 3;
const MAX_GROUP_VALUE = 255;

// Answers the formatted text and where the caret goes: after the same characters it followed in
// the typed text, the inserted dots counted.
export function formatIpAddress(typed, caret = typed.length) {
  const closed = [];
  let open = "";
  let full = false;
  let lastKept = "";
  let caretOut = null;
  const formattedLength = () => closed.reduce((sum, group) => sum + group.length + 1, 0) + open.length;
  const closeGroup = () => {
    closed.push(open);
    open = "";
  };

  [...typed].forEach((char, index) => {
    if (index === caret) caretOut = formattedLength();
    if (!/[0-9.]/.test(char)) return;
    lastKept = char;
    if (full) return;
    if (char === ".") {
      // A dot right after another, at the start, or past the third is dropped.
      if (open !== "" && closed.length < MAX_DOTS) closeGroup();
      return;
    }
    if (open === "0" || Number(open + char) > MAX_GROUP_VALUE) {
      if (closed.length === MAX_DOTS) {
        full = true;
        return;
      }
      const wasZero = open === "0";
      closeGroup();
      if (wasZero && char === "0") return;
    }
    open += char;
    if (open.length === 3 && closed.length < MAX_DOTS) closeGroup();
  });

  let text = closed.map((group) => `${group}.`).join("") + open;
  // A dot the formatting put at the end goes again; one the user typed last stays.
  if (text.endsWith(".") && lastKept !== ".") text = text.slice(0, -1);
  return { text, caret: Math.min(caretOut ?? formattedLength(), text.length) };
}
