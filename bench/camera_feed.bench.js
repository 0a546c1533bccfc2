'use strict';
// The camera feed's whole pushFrame path (reading the options, loading, rotating, scaling into a
// pool buffer, the sample buffer, the enqueue on the sink of a running camera extension), each
// figure beside a reference over the same frame bytes in interleaved rounds (median of
// per-pair ratios):
//   scaled cases   libyuv doing the same conversion alone (rotate, box-filter scale to fit,
//                  interleave, bars) into a plain buffer; PSNR of both conversions over the whole
//                  1920 x 1080 frame against the double-precision reference conversion
//   direct case    memcpy of the same 1920 x 1080 frame's bytes
// Goals: at most 0.4 x libyuv's time at no lower PSNR; the direct path within 2 x memcpy.
const { sim, table, fixed, median, ROUNDS } = require('./harness');
const { startExtension, testPattern } = require('../tests/camera_feed/fixture');

const feed = require(sim.addonPath('camera_feed'));
const ref = require(sim.addonPath('panevo_bench_camera_feed'));

const cases = [
  { name: '1280x720 -> 1920x1080', w: 1280, h: 720, rotation: 0 },
  { name: '640x480 -> centred 1440x1080', w: 640, h: 480, rotation: 0 },
  { name: '3840x2160 -> 1920x1080', w: 3840, h: 2160, rotation: 0 },
  { name: '1080x1920 rotated by 90', w: 1080, h: 1920, rotation: 90 },
];

const now = () => process.hrtime.bigint();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Times `pairs` taken pushes, each beside one call of the reference right after it, and answers
// the median push time, the median reference time and the median of the per-pair ratios. Only
// taken pushes are timed: a push the full queue refuses (the camera has not yet taken the frames
// before it) costs almost nothing, is counted, and is tried again after a pause, untimed.
async function pairs(push, reference, count) {
  const rows = [];
  let refused = 0;
  for (let warm = -5; rows.length < count;) {
    const t0 = now();
    const taken = push();
    const t1 = now();
    if (!taken) {
      refused++;
      await sleep(1);
      continue;
    }
    const t2 = now();
    reference();
    const t3 = now();
    if (warm++ >= 0) rows.push([Number(t1 - t0) / 1e6, Number(t3 - t2) / 1e6]);
    // Let the camera take the frame, so that the next push finds room.
    await sleep(1);
  }
  return {
    push: median(rows.map((r) => r[0])),
    reference: median(rows.map((r) => r[1])),
    ratio: median(rows.map((r) => r[0] / r[1])),
    refused,
  };
}

const db = (x) => (x === Infinity ? 'exact' : fixed(x, 1));

async function main() {
  const extension = await startExtension(sim, () => feed.isExtensionActive());
  try {
    if (!feed.connect()) throw new Error('connect() failed');
    const rows = [];
    for (const c of cases) {
      const frame = testPattern(c.w, c.h);
      const options = { width: c.w, height: c.h, rotation: c.rotation };
      const m = await pairs(() => feed.pushFrame(frame, options), () => ref.libyuv(frame, c.w, c.h, c.rotation), ROUNDS);
      const q = ref.quality(frame, c.w, c.h, c.rotation);
      rows.push([c.name, fixed(m.push, 3), fixed(m.reference, 3), fixed(m.ratio, 2), db(q.feed), db(q.libyuv), m.refused]);
    }
    console.log(`Scaled frames: the whole pushFrame path beside libyuv doing the same conversion, median of ${ROUNDS} ` +
      'pairs (goal: ratio <= 0.4 at no lower PSNR)\n');
    table(['frame', 'pushFrame ms', 'libyuv ms', 'pushFrame / libyuv', 'PSNR pushFrame dB', 'PSNR libyuv dB',
      'refused (queue full)'], rows);

    const frame = testPattern(1920, 1080);
    const options = { width: 1920, height: 1080 };
    const m = await pairs(() => feed.pushFrame(frame, options), () => ref.memcpy(frame), ROUNDS);
    console.log('\nDirect 1920 x 1080 path beside memcpy of the same 3,110,400 bytes (goal: within 2 x)\n');
    table(['frame', 'pushFrame ms', 'memcpy ms', 'pushFrame / memcpy', 'refused (queue full)'],
      [['1920x1080 I420', fixed(m.push, 3), fixed(m.reference, 3), fixed(m.ratio, 2), m.refused]]);
    console.log(`\navgConvertMs over the run: ${fixed(feed.getStats().avgConvertMs, 3)}`);
    feed.disconnect();
  } finally {
    await extension.stop();
  }
}

main().catch((err) => { console.error(err); process.exitCode = 1; });
