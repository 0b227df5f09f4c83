// Checks a custom host typed in the vendor editor; the first failing check gives the message.
export const EXAMPLE_HOST = "collect.example.com";

const DOMAIN = /^(?=.{1,253}$)(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z]{2,63}$/i;

export function hostInputError(input) {
  const text = String(input ?? "").trim();
  if (text === "") return "";
  if (/\s/.test(text)) return "No spaces allowed";
  if (/^https?:\/\//i.test(text) || text.includes("/")) return "Enter a hostname, not a URL";
  if (/[^A-Za-z0-9.-]/.test(text)) return "Only letters, digits, dots and hyphens";
  if (!DOMAIN.test(text)) return `Enter a valid domain (e.g. ${EXAMPLE_HOST})`;
  return "";
}

export const canAddHost = (input) => String(input ?? "").trim() !== "" && hostInputError(input) === "";

// The custom rule keeps the first template's conditions and replaces only its hosts.
export function customHostMatch(vendor, input) {
  const template = vendor?.rules?.[0]?.match;
  const match = template ? structuredClone(toPlain(template)) : {};
  match.hosts = [{ op: "equals", value: String(input).trim() }];
  return match;
}

const toPlain = (value) => JSON.parse(JSON.stringify(value));
