// Draws the program's mark as a PNG: a magenta rounded square with a white
// play triangle at the upper left, a short bar beside it and two longer bars
// below, on transparent corners. Usage: node make-mark.mjs SIZE OUT.png
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const MAGENTA = [0xb5, 0x46, 0x8c];
const SAMPLES = 4; // per side of a pixel, for smooth edges

// The shapes on a 128-unit square.
const RADIUS = 28;
const TRIANGLE = [[31, 28], [31, 58], [57, 43]];
const BARS = [
  { x0: 65, x1: 99, y0: 37, y1: 49 },
  { x0: 31, x1: 99, y0: 68, y1: 80 },
  { x0: 31, x1: 87, y0: 88, y1: 100 },
];

/** @param {number} x @param {number} y */
function inRoundedSquare(x, y) {
  const cx = Math.min(Math.max(x, RADIUS), 128 - RADIUS);
  const cy = Math.min(Math.max(y, RADIUS), 128 - RADIUS);
  return (x - cx) ** 2 + (y - cy) ** 2 <= RADIUS ** 2;
}

/** @param {number} x @param {number} y */
function inTriangle(x, y) {
  const [[ax, ay], [bx, by], [cx, cy]] = TRIANGLE;
  /** @param {number} px @param {number} py @param {number} qx @param {number} qy */
  const side = (px, py, qx, qy) => (qx - px) * (y - py) - (qy - py) * (x - px);
  const s1 = side(ax, ay, bx, by);
  const s2 = side(bx, by, cx, cy);
  const s3 = side(cx, cy, ax, ay);
  return (s1 <= 0 && s2 <= 0 && s3 <= 0) || (s1 >= 0 && s2 >= 0 && s3 >= 0);
}

/** A bar with round ends. @param {number} x @param {number} y */
function inBar(x, y) {
  return BARS.some(({ x0, x1, y0, y1 }) => {
    const r = (y1 - y0) / 2;
    const cx = Math.min(Math.max(x, x0 + r), x1 - r);
    return (x - cx) ** 2 + (y - (y0 + r)) ** 2 <= r * r;
  });
}

/** @param {number} size */
function draw(size) {
  const rgba = Buffer.alloc(size * size * 4);
  const scale = 128 / size;
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let cover = 0;
      let white = 0;
      for (let sy = 0; sy < SAMPLES; sy++) {
        for (let sx = 0; sx < SAMPLES; sx++) {
          const x = (px + (sx + 0.5) / SAMPLES) * scale;
          const y = (py + (sy + 0.5) / SAMPLES) * scale;
          if (!inRoundedSquare(x, y)) continue;
          cover++;
          if (inTriangle(x, y) || inBar(x, y)) white++;
        }
      }
      const i = (py * size + px) * 4;
      const w = cover ? white / cover : 0;
      for (let c = 0; c < 3; c++) rgba[i + c] = Math.round(MAGENTA[c] * (1 - w) + 255 * w);
      rgba[i + 3] = Math.round((255 * cover) / (SAMPLES * SAMPLES));
    }
  }
  return rgba;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

/** @param {Buffer} bytes */
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/** @param {string} type @param {Buffer} data */
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

/** @param {number} size @param {Buffer} rgba */
function png(size, rgba) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr.set([8, 6, 0, 0, 0], 8); // 8-bit RGBA, no interlace
  const rows = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) rgba.copy(rows, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const [size, out] = [Number(process.argv[2]), process.argv[3]];
if (!Number.isInteger(size) || size <= 0 || !out) {
  console.error('usage: node make-mark.mjs SIZE OUT.png');
  process.exit(2);
}
writeFileSync(out, png(size, draw(size)));
