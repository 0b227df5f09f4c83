// Draws the pairing QR code with the logo in a white disc at its centre. Level H restores up to
// 30% of the code, so the disc does not stop phones from reading it.
import QRCode from "qrcode";

export const QR_OPTIONS = {
  width: 200,
  margin: 0,
  errorCorrectionLevel: "H",
  color: { dark: "#1e293b", light: "#ffffff" },
};
export const LOGO_URL = "/tessavo_duck.svg";
const DISC_RADIUS = 29;
const LOGO_SIZE = 50;

export async function drawPairingQr(canvas, text, loadImage = loadLogo) {
  await QRCode.toCanvas(canvas, text, QR_OPTIONS);
  const context = canvas.getContext("2d");
  const centreX = canvas.width / 2;
  const centreY = canvas.height / 2;
  context.beginPath();
  context.arc(centreX, centreY, DISC_RADIUS, 0, 2 * Math.PI);
  context.fillStyle = "#ffffff";
  context.fill();
  const logo = await loadImage(LOGO_URL);
  context.drawImage(logo, centreX - LOGO_SIZE / 2, centreY - LOGO_SIZE / 2, LOGO_SIZE, LOGO_SIZE);
}

function loadLogo(url) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(`could not load ${url}`));
    image.src = url;
  });
}
