// What the pairing QR code carries: the name the phone announces its pairing service under, and
// the password it pairs with. Both are new for each code.
const ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
export const PAIRING_PASSWORD_LENGTH = 10;
export const SERVICE_NAME_PREFIX = "TessavoForApps-";
const SERVICE_NAME_SUFFIX_LENGTH = 10;

// Drawn from the platform's secure random source: anyone who reads the password off the screen or
// guesses it can pair with the phone. 2^32 is not a multiple of 36; the bias that leaves is below
// one in a hundred million and not worth a rejection loop.
function randomText(length, random) {
  const values = random.getRandomValues(new Uint32Array(length));
  return Array.from(values, (value) => ALPHABET[value % ALPHABET.length]).join("");
}

export function generatePairingPassword(random = globalThis.crypto) {
  return randomText(PAIRING_PASSWORD_LENGTH, random);
}

// Only the phone that scanned the code knows this name before it announces it, so a device that
// announces a pairing service under another name never gets the password.
export function generatePairingServiceName(random = globalThis.crypto) {
  return SERVICE_NAME_PREFIX + randomText(SERVICE_NAME_SUFFIX_LENGTH, random);
}

export function pairingQrContent(serviceName, password) {
  return `WIFI:T:ADB;S:${serviceName};P:${password};;`;
}
