// Screenshots decoded for the page's tests (web/test.mjs, web/phone_test.mjs), with node's zlib.
import { inflateSync } from 'node:zlib';

// PNG as Chromium writes it: 8-bit RGB or RGBA, not interlaced.
export function decodePng(buf) {
  let pos = 8, width = 0, height = 0, channels = 0;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos), type = buf.toString('ascii', pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0); height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[12] !== 0) throw new Error('unexpected PNG format');
      channels = { 2: 3, 6: 4 }[data[9]];
      if (!channels) throw new Error('unexpected PNG colour type ' + data[9]);
    } else if (type === 'IDAT') idat.push(data);
    pos += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels, px = Buffer.alloc(width * height * 3);
  let prev = Buffer.alloc(stride), cur = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const f = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? cur[i - channels] : 0, b = prev[i], c = i >= channels ? prev[i - channels] : 0;
      let v = line[i];
      if (f === 1) v += a; else if (f === 2) v += b; else if (f === 3) v += (a + b) >> 1;
      else if (f === 4) { const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c); v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c; }
      cur[i] = v & 255;
    }
    for (let x = 0; x < width; ++x) for (let k = 0; k < 3; ++k) px[(y * width + x) * 3 + k] = cur[x * channels + k];
    [prev, cur] = [cur, prev];
  }
  return {
    width, height,
    count(x0, y0, x1, y1, pred) {
      [x0, y0, x1, y1] = [x0, y0, x1, y1].map(Math.floor);
      let n = 0;
      for (let y = Math.max(0, y0); y < Math.min(height, y1); ++y)
        for (let x = Math.max(0, x0); x < Math.min(width, x1); ++x) {
          const i = (y * width + x) * 3;
          if (pred(px[i], px[i + 1], px[i + 2])) ++n;
        }
      return n;
    },
    // How many pixels in the box match, and where their middle is.
    find(x0, y0, x1, y1, pred) {
      [x0, y0, x1, y1] = [x0, y0, x1, y1].map(Math.floor);
      let n = 0, sx = 0, sy = 0;
      for (let y = Math.max(0, y0); y < Math.min(height, y1); ++y)
        for (let x = Math.max(0, x0); x < Math.min(width, x1); ++x) {
          const i = (y * width + x) * 3;
          if (pred(px[i], px[i + 1], px[i + 2])) { ++n; sx += x; sy += y; }
        }
      return { n, x: n ? sx / n : 0, y: n ? sy / n : 0 };
    },
    at(x, y) { x = Math.floor(x); y = Math.floor(y); const i = (y * width + x) * 3; return [px[i], px[i + 1], px[i + 2]]; },
  };
}
