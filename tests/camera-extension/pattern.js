'use strict';
// A 1920 x 1080 '420v' test pattern whose every byte depends on its position and a seed, so a
// frame that arrives shifted, scaled, mixed with another or half-written does not match.
const W = 1920;
const H = 1080;

function pattern(seed) {
  const luma = Buffer.alloc(W * H);
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) luma[y * W + x] = 16 + ((x * 3 + y * 5 + seed * 11) % 220);
  }
  const chroma = Buffer.alloc(W * (H / 2));
  for (let i = 0; i < chroma.length; i++) chroma[i] = 16 + ((i * 7 + seed * 13) % 225);
  return { luma, chroma };
}

module.exports = { pattern, W, H };
