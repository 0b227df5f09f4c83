// A Firebase bundle as the library logs it (indented "name {" blocks of "key: value" lines),
// turned into the JSON shape of a measurement batch.

const HEX = /^[+-]?0[xX][0-9a-fA-F]+$/;
const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;
// A double holds 15 significant decimal digits exactly; longer numbers (64-bit ids, microsecond
// stamps) stay text so they are shown as logged.
const EXACT_DIGITS = 15;

function significantDigits(text) {
  const mantissa = text.replace(/^[+-]/, "").replace(/[eE].*$/, "").replace(".", "");
  return mantissa.replace(/^0+/, "").length;
}

// The stored form of a logged value: a number when it reads as one exactly, else the text.
export function logValue(text) {
  if (text === "") return "";
  if (HEX.test(text)) {
    const number = Number(text.replace(/^\+/, ""));
    return Number.isSafeInteger(number) ? number : text;
  }
  if (DECIMAL.test(text) && significantDigits(text) <= EXACT_DIGITS) {
    const number = Number(text);
    return Number.isFinite(number) ? number : text;
  }
  return text;
}

// "screen_view(_vs)" → "_vs": the short internal name the library puts in parentheses.
function shortName(value) {
  if (!/\(_[^()]*\)$/.test(value)) return value;
  return /\(([^()]*)\)/.exec(value)[1];
}

function readBlocks(lines) {
  const root = {};
  const stack = [];
  let current = root;
  for (const raw of lines) {
    const line = String(raw).trim();
    if (line.endsWith("{")) {
      const named = line.slice(0, -1).trimEnd();
      const name = named === "param" ? "parameters" : named;
      if (!Array.isArray(current[name])) current[name] = [];
      const child = {};
      current[name].push(child);
      stack.push(current);
      current = child;
    } else if (line.startsWith("}")) {
      if (stack.length) current = stack.pop();
    } else if (line.includes(":")) {
      const at = line.indexOf(":");
      const key = line.slice(0, at).trim();
      if (key === "") continue;
      current[key] = logValue(shortName(line.slice(at + 1).trim()));
    }
  }
  return root;
}

const VALUE_MEMBERS = ["string_value", "int_value", "float_value", "double_value"];

function dropEmptyValues(record) {
  for (const member of VALUE_MEMBERS) {
    if (record[member] === undefined || record[member] === null || record[member] === "") delete record[member];
  }
}

function rename(object, from, to) {
  if (!Object.hasOwn(object, from)) return;
  object[to] = object[from];
  delete object[from];
}

const list = (value) => (Array.isArray(value) ? value : []);

function shapeEvent(event) {
  for (const parameter of list(event.parameters)) {
    if (parameter.name === "items") {
      parameter.items = list(parameter.parameters);
      delete parameter.parameters;
      for (const item of parameter.items) list(item.parameters).forEach(dropEmptyValues);
    }
    dropEmptyValues(parameter);
  }
}

export function parseFirebaseBundle(lines) {
  const bundle = list(readBlocks(lines).bundle)[0];
  if (!bundle) return undefined;
  rename(bundle, "user_property", "user_properties");
  list(bundle.user_properties).forEach(dropEmptyValues);
  rename(bundle, "audience_membership", "audience_memberships");
  rename(bundle, "event", "events");
  list(bundle.events).forEach(shapeEvent);
  return bundle;
}
