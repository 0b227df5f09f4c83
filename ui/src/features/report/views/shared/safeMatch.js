// A user's filter pattern as a case-insensitive test that cannot hang the view: a pattern that is
// not a valid expression, or one that could backtrack without end (nested or many unbounded
// repeats, back-references), is tested as a plain substring, and the tested text is capped.
export const MAX_PATTERN_LENGTH = 200;
export const MAX_TESTED_LENGTH = 256;
const MAX_UNBOUNDED_REPEATS = 3;

// Scans the pattern outside character classes for the shapes that make backtracking explode.
export function isRiskyPattern(pattern) {
  if (pattern.length > MAX_PATTERN_LENGTH) return true;
  if (/\\[1-9]|\\k</.test(pattern)) return true;
  const groups = [];
  let unbounded = 0;
  let inClass = false;
  let lastClosedHadRepeat = false;
  for (let i = 0; i < pattern.length; i++) {
    const ch = pattern[i];
    if (ch === "\\") {
      i++;
      lastClosedHadRepeat = false;
      continue;
    }
    if (inClass) {
      if (ch === "]") inClass = false;
      continue;
    }
    if (ch === "[") {
      inClass = true;
      lastClosedHadRepeat = false;
      continue;
    }
    if (ch === "(") {
      groups.push(false);
      lastClosedHadRepeat = false;
      continue;
    }
    if (ch === ")") {
      lastClosedHadRepeat = groups.pop() === true;
      if (lastClosedHadRepeat && groups.length) groups[groups.length - 1] = true;
      continue;
    }
    const repeat = ch === "*" || ch === "+" || (ch === "{" && /^\{\d+,\d*\}/.test(pattern.slice(i)));
    if (repeat) {
      const bounded = ch === "{" && /^\{\d+,\d+\}/.test(pattern.slice(i));
      if (!bounded) unbounded++;
      if (lastClosedHadRepeat) return true;
      if (groups.length) groups[groups.length - 1] = true;
    }
    lastClosedHadRepeat = false;
  }
  return unbounded > MAX_UNBOUNDED_REPEATS;
}

export function makeMatcher(pattern) {
  const text = String(pattern ?? "");
  const needle = text.toLowerCase();
  const substring = (value) => String(value ?? "").toLowerCase().includes(needle);
  if (isRiskyPattern(text)) return substring;
  let expression;
  try {
    expression = new RegExp(text, "i");
  } catch {
    return substring;
  }
  return (value) => expression.test(String(value ?? "").slice(0, MAX_TESTED_LENGTH));
}
