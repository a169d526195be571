// QR module grids of the contact card, made when the page is built from the
// contact settings (the page draws them; it has no QR encoder of its own).
// The call code must be QR version 1 (21 × 21), the messenger code version 2
// (25 × 25); the strongest error correction that fits at that size is used.
import QRCode from 'qrcode';

const LEVELS = ['H', 'Q', 'M', 'L'];

/** Rows of "0"/"1" ("1" dark) of `text` encoded as a QR code of `version`. */
export function qrRows(text, version) {
  if (typeof text !== 'string' || text === '') throw new Error('a QR payload must be a non-empty text');
  let lastError = null;
  for (const errorCorrectionLevel of LEVELS) {
    let code;
    try {
      code = QRCode.create(text, { version, errorCorrectionLevel });
    } catch (error) {
      lastError = error;
      continue;
    }
    const size = code.modules.size;
    if (code.version !== version || size !== 17 + 4 * version) continue;
    const rows = [];
    for (let y = 0; y < size; y += 1) {
      let row = '';
      for (let x = 0; x < size; x += 1) row += code.modules.get(y, x) ? '1' : '0';
      rows.push(row);
    }
    return rows;
  }
  throw new Error(`"${text}" does not fit a version ${version} QR code${lastError ? ` (${lastError.message.trim()})` : ''}`);
}

/** The two grids of the contact card for the given contact details. */
export function contactQrGrids(details) {
  const hotlineText = details.hotlineTel ? 'tel:' + details.hotlineTel : '';
  return {
    hotline: { text: hotlineText, rows: hotlineText ? qrRows(hotlineText, 1) : [] },
    zalo: { text: details.zaloUrl, rows: details.zaloUrl ? qrRows(details.zaloUrl, 2) : [] },
  };
}
