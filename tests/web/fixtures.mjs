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

// jpeg with an Exif segment right after its start marker that holds the orientation tag alone.
export function withOrientation(jpeg, orientation) {
  const tiff = Buffer.alloc(26);
  tiff.write('II', 0, 'latin1');
  tiff.writeUInt16LE(42, 2);
  tiff.writeUInt32LE(8, 4);
  tiff.writeUInt16LE(1, 8);  // one entry: Orientation, SHORT, one value
  tiff.writeUInt16LE(0x0112, 10);
  tiff.writeUInt16LE(3, 12);
  tiff.writeUInt32LE(1, 14);
  tiff.writeUInt16LE(orientation, 18);
  const body = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
  const head = Buffer.from([0xff, 0xe1, 0, 0]);
  head.writeUInt16BE(body.length + 2, 2);
  return Buffer.concat([jpeg.subarray(0, 2), head, body, jpeg.subarray(2)]);
}

// The entries of a ZIP archive as its central directory lists them, each checked against its
// local header: {name, method, crc, bytes}.
export function zipEntries(zip) {
  const end = zip.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  if (end < 0) throw new Error('no end of central directory');
  const count = zip.readUInt16LE(end + 10);
  let at = zip.readUInt32LE(end + 16);
  const entries = [];
  for (let i = 0; i < count; ++i) {
    if (zip.readUInt32LE(at) !== 0x02014b50) throw new Error('not a central directory entry');
    const method = zip.readUInt16LE(at + 10);
    const crc = zip.readUInt32LE(at + 16);
    const size = zip.readUInt32LE(at + 20);
    const nameLength = zip.readUInt16LE(at + 28);
    const local = zip.readUInt32LE(at + 42);
    const name = zip.toString('utf8', at + 46, at + 46 + nameLength);
    at += 46 + nameLength + zip.readUInt16LE(at + 30) + zip.readUInt16LE(at + 32);
    if (zip.readUInt32LE(local) !== 0x04034b50 || zip.readUInt32LE(local + 14) !== crc ||
        zip.toString('utf8', local + 30, local + 30 + nameLength) !== name) {
      throw new Error(`the local header of ${name} differs from its directory entry`);
    }
    const data = local + 30 + nameLength + zip.readUInt16LE(local + 28);
    entries.push({name, method, crc, bytes: zip.subarray(data, data + size)});
  }
  return entries;
}

export {crc32};

// A PNG of width x height black opaque pixels, written to path by a stream (a 16000 x 16000 one
// holds 1 GB of pixel data, but only about 1 MB compressed).
export async function writeBlackPng(path, width, height) {
  const fs = await import('node:fs');
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 6;
  const deflate = zlib.createDeflate({level: 9});
  const parts = [];
  deflate.on('data', (part) => parts.push(part));
  const done = new Promise((resolve) => deflate.on('end', resolve));
  const row = Buffer.alloc(width * 4 + 1);
  for (let x = 0; x < width; ++x) row[1 + x * 4 + 3] = 255;
  for (let y = 0; y < height; ++y) {
    if (!deflate.write(row)) await new Promise((resolve) => deflate.once('drain', resolve));
  }
  deflate.end();
  await done;
  fs.writeFileSync(path, Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', Buffer.concat(parts)), chunk('IEND', Buffer.alloc(0)),
  ]));
}
