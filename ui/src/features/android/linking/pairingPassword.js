// The pairing password the QR code carries, and the QR code's text.
const ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
export const PAIRING_PASSWORD_LENGTH = 10;

// Drawn from the platform's secure random source: anyone who reads the password off the screen or
// guesses it can pair with the phone. 2^32 is not a multiple of 36; the bias that leaves is below
// one in a hundred million and not worth a rejection loop.
export function generatePairingPassword(random = globalThis.crypto) {
  const values = random.getRandomValues(new Uint32Array(PAIRING_PASSWORD_LENGTH));
  return Array.from(values, (value) => ALPHABET[value % ALPHABET.length]).join("");
}

export function pairingQrContent(password) {
  return `WIFI:T:ADB;S:TessavoForApps;P:${password};;`;
}
