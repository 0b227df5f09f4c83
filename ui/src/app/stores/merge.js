// The settings' merge rule: plain objects merge member by member, anything else replaces.
export function isPlainObject(value) {
  if (value === null || typeof value !== "object") return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

export function mergeInto(target, change) {
  for (const [key, value] of Object.entries(change)) {
    if (isPlainObject(value) && isPlainObject(target[key])) mergeInto(target[key], value);
    else target[key] = plainCopy(value);
  }
  return target;
}

// A deep copy of JSON-like data that also unwraps reactive proxies.
export function plainCopy(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}
