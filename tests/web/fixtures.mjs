// Small picture files for the page's tests, written here byte by byte so that each holds exactly
// what a test needs: 24-bit BMP files, and PNG files with nothing but IHDR, IDAT and IEND (no
// gamma, no colour profile).
import zlib from 'node:zlib';

// colour(x, y) gives [r, g, b] or [r, g, b, a].
function pixels(width, height, colour) {
  const rows = [];
  for (let y = 0; y < height; ++y) {
    const row = [];
    for (let x = 0; x < width; ++x) row.push(colour(x, y));
    rows.push(row);
  }
  return rows;
}

// A Windows BMP, 40-byte header, 24 bits per pixel, bottom-up.
export function bmp24(width, height, colour) {
  const stride = Math.ceil((width * 3) / 4) * 4;
  const size = 54 + stride * height;
  const file = Buffer.alloc(size);
  file.write('BM', 0, 'latin1');
  file.writeUInt32LE(size, 2);
  file.writeUInt32LE(54, 10);
  file.writeUInt32LE(40, 14);
  file.writeInt32LE(width, 18);
  file.writeInt32LE(height, 22);
  file.writeUInt16LE(1, 26);
  file.writeUInt16LE(24, 28);
  file.writeUInt32LE(stride * height, 34);
  const rows = pixels(width, height, colour);
  for (let y = 0; y < height; ++y) {
    const at = 54 + (height - 1 - y) * stride;
    rows[y].forEach(([r, g, b], x) => {
      file[at + x * 3] = b;
      file[at + x * 3 + 1] = g;
      file[at + x * 3 + 2] = r;
    });
  }
  return file;
}

// The headers of a BMP that claims width x height pixels at 24 bits and holds no pixel data.
export function bmpClaiming(width, height) {
  const file = Buffer.from(bmp24(1, 1, () => [0, 0, 0]).subarray(0, 54));
  file.writeInt32LE(width, 18);
  file.writeInt32LE(height, 22);
  return file;
}

const crcTable = Array.from({length: 256}, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function pngOf(width, height, idat) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;  // bits per sample
  ihdr[9] = 6;  // RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', idat), chunk('IEND', Buffer.alloc(0)),
  ]);
}

// An 8-bit RGBA PNG; colour(x, y) gives [r, g, b, a].
export function pngRgba(width, height, colour) {
  const raw = Buffer.alloc((width * 4 + 1) * height);
  pixels(width, height, colour).forEach((row, y) => {
    const at = y * (width * 4 + 1);
    row.forEach((rgba, x) => rgba.forEach((v, i) => { raw[at + 1 + x * 4 + i] = v; }));
  });
  return pngOf(width, height, zlib.deflateSync(raw));
}

// A PNG whose header claims width x height pixels and whose data holds one row only.
export function pngClaiming(width, height) {
  return pngOf(width, height, zlib.deflateSync(Buffer.alloc(width * 4 + 1)));
}
