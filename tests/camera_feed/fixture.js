'use strict';
// The camera's other end for the feed's tests, benchmark and demo: the camera extension as the
// system runs it (a process of its own, sharing this process's runtime folder, started by the
// control surface), and frames to push.

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Starts PanevoCameraExtension and resolves once `isActive()` (the feed's own view, normally
// feed.isExtensionActive) sees the camera too, within limitMs. Answers { child, stop(signal) };
// stop ends the process and waits (bounded) until the feed no longer sees the camera.
async function startExtension(sim, isActive, { limitMs = 20000 } = {}) {
  const { child } = await sim.startCameraExtension({ timeoutMs: limitMs });
  const deadline = Date.now() + limitMs;
  while (!isActive()) {
    if (Date.now() > deadline) {
      child.kill('SIGKILL');
      throw new Error('the feed does not see the camera');
    }
    await sleep(10);
  }
  const stop = async (signal = 'SIGTERM') => {
    await sim.stopCameraExtension(child, signal);
    const gone = Date.now() + limitMs;
    while (isActive() && Date.now() < gone) await sleep(10);
  };
  return { child, stop };
}

// A packed I420 test picture: a diagonal gradient, a ring, a block and, for `phase` > 0, a bar
// that moves with the phase; chroma in two gradients. Answers the bytes.
function testPattern(width, height, phase = 0) {
  const cw = (width + 1) >> 1, ch = (height + 1) >> 1;
  const frame = new Uint8Array(width * height + 2 * cw * ch);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const fx = x / width, fy = y / height;
      let v = 40 + 120 * fx + 40 * fy;
      if (Math.hypot(fx - 0.3, fy - 0.35) < 0.15) v += 60;
      if (fx > 0.6 && fx < 0.85 && fy > 0.55 && fy < 0.8) v -= 30;
      if (phase && Math.abs(fx - ((phase % 60) / 60)) < 0.02) v = 235;
      frame[y * width + x] = v;
    }
  }
  for (let y = 0; y < ch; y++) {
    for (let x = 0; x < cw; x++) {
      frame[width * height + y * cw + x] = 64 + (128 * x) / cw;
      frame[width * height + cw * ch + y * cw + x] = 200 - (128 * y) / ch;
    }
  }
  return frame;
}

// ---- What the camera should show: a plain double-precision reference in JavaScript ----------

// Plane helpers over { w, h, data }.
function rotatePlane(p, degrees) {
  if (!degrees) return p;
  const ow = degrees === 180 ? p.w : p.h, oh = degrees === 180 ? p.h : p.w;
  const out = new Uint8Array(p.w * p.h);
  for (let i = 0; i < oh; i++) {
    for (let k = 0; k < ow; k++) {
      const [r, c] = degrees === 90 ? [p.h - 1 - k, i] : degrees === 180 ? [p.h - 1 - i, p.w - 1 - k] : [k, p.w - 1 - i];
      out[i * ow + k] = p.data[r * p.w + c];
    }
  }
  return { w: ow, h: oh, data: out };
}

function mirrorPlane(p) {
  const out = new Uint8Array(p.data.length);
  for (let r = 0; r < p.h; r++) for (let c = 0; c < p.w; c++) out[r * p.w + c] = p.data[r * p.w + p.w - 1 - c];
  return { w: p.w, h: p.h, data: out };
}

// Per output sample along one axis: [index, weight] pairs (area average when shrinking, linear
// interpolation between sample centres when growing).
function axisTaps(src, dst) {
  const ratio = src / dst, taps = [];
  for (let j = 0; j < dst; j++) {
    const t = [];
    if (dst < src) {
      const a = j * ratio, b = (j + 1) * ratio;
      for (let i = Math.floor(a); i < src && i < b; i++) {
        const overlap = Math.min(b, i + 1) - Math.max(a, i);
        if (overlap > 0) t.push([i, overlap / ratio]);
      }
    } else {
      const x = Math.max(0, Math.min((j + 0.5) * ratio - 0.5, src - 1));
      const i = Math.floor(x), f = x - i;
      t.push([i, 1 - f]);
      if (f > 0 && i + 1 < src) t.push([i + 1, f]);
    }
    taps.push(t);
  }
  return taps;
}

function scalePlane(p, dw, dh) {
  const tx = axisTaps(p.w, dw), ty = axisTaps(p.h, dh);
  const rows = new Float64Array(p.h * dw);
  for (let r = 0; r < p.h; r++) {
    for (let j = 0; j < dw; j++) {
      let sum = 0;
      for (const [i, w] of tx[j]) sum += w * p.data[r * p.w + i];
      rows[r * dw + j] = sum;
    }
  }
  const out = new Uint8Array(dw * dh);
  for (let i = 0; i < dh; i++) {
    for (let j = 0; j < dw; j++) {
      let sum = 0;
      for (const [r, w] of ty[i]) sum += w * rows[r * dw + j];
      out[i * dw + j] = Math.round(Math.max(0, Math.min(255, sum)));
    }
  }
  return { w: dw, h: dh, data: out };
}

// Where a picture of w x h lands in the 1920 x 1080 frame.
function placement(w, h) {
  const s = Math.min(1920 / w, 1080 / h);
  const side = (x) => Math.max(2, Math.trunc(x)) & ~1;
  const dw = side(s * w), dh = side(s * h);
  return { dw, dh, x0: ((1920 - dw) >> 1) & ~1, y0: ((1080 - dh) >> 1) & ~1, cy0: (1080 - dh) >> 2 };
}

// The camera frame a packed I420 frame should become: { y, uv } (1920 bytes per row, NV12) and
// the picture's placement.
function expectedFrame(frame, width, height, { rotation = 0, mirror = false } = {}) {
  const cw = (width + 1) >> 1, ch = (height + 1) >> 1;
  let planes = [
    { w: width, h: height, data: frame.subarray(0, width * height) },
    { w: cw, h: ch, data: frame.subarray(width * height, width * height + cw * ch) },
    { w: cw, h: ch, data: frame.subarray(width * height + cw * ch, width * height + 2 * cw * ch) },
  ].map((p) => rotatePlane(p, rotation));
  if (mirror) planes = planes.map(mirrorPlane);
  const [py, pu, pv] = planes;
  const place = placement(py.w, py.h);
  const y = new Uint8Array(1920 * 1080).fill(16), uv = new Uint8Array(1920 * 540).fill(128);
  const direct = py.w === 1920 && py.h === 1080;
  const sy = direct ? py : scalePlane(py, place.dw, place.dh);
  const su = direct ? pu : scalePlane(pu, place.dw >> 1, place.dh >> 1);
  const sv = direct ? pv : scalePlane(pv, place.dw >> 1, place.dh >> 1);
  for (let r = 0; r < sy.h; r++) y.set(sy.data.subarray(r * sy.w, (r + 1) * sy.w), (place.y0 + r) * 1920 + place.x0);
  for (let r = 0; r < su.h; r++) {
    for (let k = 0; k < su.w; k++) {
      uv[(place.cy0 + r) * 1920 + place.x0 + 2 * k] = su.data[r * su.w + k];
      uv[(place.cy0 + r) * 1920 + place.x0 + 2 * k + 1] = sv.data[r * sv.w + k];
    }
  }
  return { y, uv, place };
}

// PSNR in dB of a w x h region of two planes (row lengths strideA and strideB), Infinity when equal.
function psnr(a, strideA, b, strideB, w, h, x = 0, y = 0) {
  let sse = 0;
  for (let r = y; r < y + h; r++) {
    for (let c = x; c < x + w; c++) {
      const d = a[r * strideA + c] - b[r * strideB + c];
      sse += d * d;
    }
  }
  return sse === 0 ? Infinity : 10 * Math.log10((255 * 255 * w * h) / sse);
}

module.exports = { startExtension, testPattern, expectedFrame, placement, psnr };
