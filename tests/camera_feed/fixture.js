'use strict';
// The camera's other end for the feed's tests, benchmark and demo: the camera extension as the
// system runs it (a process of its own, sharing this process's runtime folder), and frames to
// push.
const { spawn } = require('child_process');

// Starts PanevoCameraExtension and resolves once `isActive()` (the feed's own view, normally
// feed.isExtensionActive) sees the camera, polling for at most `limitMs`.
async function startExtension(sim, isActive, { limitMs = 20000 } = {}) {
  const child = spawn(sim.programPath('PanevoCameraExtension'), [], { stdio: ['ignore', 'ignore', 'pipe'] });
  const run = { child, stderr: '' };
  child.stderr.on('data', (d) => { run.stderr += d; });
  run.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  let ended = false;
  run.exited.then(() => { ended = true; });
  const deadline = Date.now() + limitMs;
  while (!isActive()) {
    if (ended) throw new Error(`PanevoCameraExtension ended before the camera appeared: ${run.stderr}`);
    if (Date.now() > deadline) {
      child.kill('SIGKILL');
      throw new Error('the camera did not appear in time');
    }
    await new Promise((r) => setTimeout(r, 10));
  }
  // Ends the process (SIGTERM, then SIGKILL after limitMs) and waits until the camera is gone.
  run.stop = async (signal = 'SIGTERM', { limitMs: stopLimit = 20000 } = {}) => {
    if (!ended) child.kill(signal);
    const timer = setTimeout(() => child.kill('SIGKILL'), stopLimit);
    try {
      await run.exited;
    } finally {
      clearTimeout(timer);
    }
    const gone = Date.now() + stopLimit;
    while (isActive() && Date.now() < gone) await new Promise((r) => setTimeout(r, 10));
  };
  return run;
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

module.exports = { startExtension, testPattern };
