// The images the browser tests hand the page, made here rather than checked
// in: a photograph-like picture of any size (a sky, a sun, hills, a grain, no
// two neighbours alike, so that a sample one pixel off shows), and a layer
// half white and half black, on which a handle must show in every state.
'use strict';

const {encodePng} = require('./png.js');

// A fixed scramble of the pixel's position: the grain, the same every run.
function grain(x, y) {
  let v = (x * 0x27d4eb2d) ^ (y * 0x165667b1);
  v = Math.imul(v ^ (v >>> 15), 0x2c1b3c6d);
  v = Math.imul(v ^ (v >>> 12), 0x297a2d39);
  return ((v ^ (v >>> 15)) >>> 0) / 4294967296;
}

function photo(width, height) {
  const rgba = Buffer.alloc(width * height * 4);
  const sun = {x: width * 0.7, y: height * 0.28, r: Math.min(width, height) * 0.07};
  for (let y = 0; y < height; ++y) {
    const v = y / height;
    for (let x = 0; x < width; ++x) {
      const u = x / width;
      const hills = 0.55 + 0.06 * Math.sin(u * 9.1) + 0.03 * Math.sin(u * 23.7 + 1.3) + 0.015 * Math.sin(u * 61);
      let r, g, b;
      if (v < hills) {
        const d = Math.hypot(x - sun.x, y - sun.y) / sun.r;
        const glow = d < 1 ? 1 : Math.exp(-(d - 1) * 0.6) * 0.6;
        r = 70 + 120 * v + 185 * glow;
        g = 120 + 90 * v + 160 * glow;
        b = 200 + 40 * v + 40 * glow;
      } else {
        const depth = (v - hills) / (1 - hills);
        const field = 0.5 + 0.5 * Math.sin(u * 40 + depth * 12) * Math.sin(depth * 30);
        r = 60 + 50 * field - 30 * depth;
        g = 110 + 60 * field - 50 * depth;
        b = 40 + 20 * field;
      }
      const n = (grain(x, y) - 0.5) * 24;
      const at = (y * width + x) * 4;
      rgba[at] = Math.max(0, Math.min(255, Math.round(r + n)));
      rgba[at + 1] = Math.max(0, Math.min(255, Math.round(g + n)));
      rgba[at + 2] = Math.max(0, Math.min(255, Math.round(b + n)));
      rgba[at + 3] = 255;
    }
  }
  return encodePng(width, height, rgba);
}

// Left half white, right half black.
function halves(width, height) {
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const at = (y * width + x) * 4;
      rgba.fill(x < width / 2 ? 255 : 0, at, at + 3);
      rgba[at + 3] = 255;
    }
  }
  return encodePng(width, height, rgba);
}

module.exports = {photo, halves};
