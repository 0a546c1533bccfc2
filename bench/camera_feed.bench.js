'use strict';
// The camera feed's whole pushFrame path (reading the options, loading, rotating, scaling into a
// pool buffer, the sample buffer, the enqueue on the sink of a running camera extension), each
// figure beside a reference over the same frame bytes in interleaved rounds (median of
// per-round ratios):
//   scaled cases   libyuv doing the same conversion alone (rotate, box-filter scale to fit,
//                  interleave, bars) into a plain buffer; PSNR of both conversions over the whole
//                  1920 x 1080 frame against the double-precision reference conversion
//   direct case    memcpy of the same 1920 x 1080 frame's bytes
// Goals: at most 0.4 x libyuv's time at no lower PSNR; the direct path within 2 x memcpy.
const { sim, measure, table, fixed } = require('./harness');
const { startExtension, testPattern } = require('../tests/camera_feed/fixture');

const feed = require(sim.addonPath('camera_feed'));
const ref = require(sim.addonPath('panevo_bench_camera_feed'));

const cases = [
  { name: '1280x720 -> 1920x1080', w: 1280, h: 720, rotation: 0 },
  { name: '640x480 -> centred 1440x1080', w: 640, h: 480, rotation: 0 },
  { name: '3840x2160 -> 1920x1080', w: 3840, h: 2160, rotation: 0 },
  { name: '1080x1920 rotated by 90', w: 1080, h: 1920, rotation: 90 },
];

async function main() {
  const extension = await startExtension(sim, () => feed.isExtensionActive());
  try {
    if (!feed.connect()) throw new Error('connect() failed');
    const rows = [];
    for (const c of cases) {
      const frame = testPattern(c.w, c.h);
      const options = { width: c.w, height: c.h, rotation: c.rotation };
      const before = feed.getStats();
      const m = measure([
        { name: `pushFrame ${c.name}`, call: 'pushFrame(frame, options)', scope: { pushFrame: feed.pushFrame, frame, options } },
        { name: `libyuv ${c.name}`, call: 'libyuv(frame, w, h, r)', scope: { libyuv: ref.libyuv, frame, w: c.w, h: c.h, r: c.rotation } },
      ]);
      const after = feed.getStats();
      const q = ref.quality(frame, c.w, c.h, c.rotation);
      const feedMs = m.median((r) => r[`pushFrame ${c.name}`]) / 1e6;
      const yuvMs = m.median((r) => r[`libyuv ${c.name}`]) / 1e6;
      const ratio = m.median((r) => r[`pushFrame ${c.name}`] / r[`libyuv ${c.name}`]);
      rows.push([c.name, fixed(feedMs, 3), fixed(yuvMs, 3), fixed(ratio, 2), fixed(q.feed, 1), fixed(q.libyuv, 1),
        `${after.dropped - before.dropped} of ${after.pushed + after.dropped - before.pushed - before.dropped}`]);
    }
    console.log('Scaled frames: whole pushFrame path beside libyuv doing the same conversion (goal: ratio <= 0.4 at no lower PSNR)\n');
    table(['frame', 'pushFrame ms', 'libyuv ms', 'pushFrame / libyuv', 'PSNR pushFrame dB', 'PSNR libyuv dB', 'dropped (queue full)'], rows);

    const frame = testPattern(1920, 1080);
    const options = { width: 1920, height: 1080 };
    const before = feed.getStats();
    const m = measure([
      { name: 'pushFrame 1920x1080', call: 'pushFrame(frame, options)', scope: { pushFrame: feed.pushFrame, frame, options } },
      { name: 'memcpy 1920x1080', call: 'copy(frame)', scope: { copy: ref.memcpy, frame } },
    ]);
    const after = feed.getStats();
    console.log('\nDirect 1920 x 1080 path beside memcpy of the same 3,110,400 bytes (goal: within 2 x)\n');
    table(['frame', 'pushFrame ms', 'memcpy ms', 'pushFrame / memcpy', 'dropped (queue full)'], [[
      '1920x1080 I420', fixed(m.median((r) => r['pushFrame 1920x1080']) / 1e6, 3),
      fixed(m.median((r) => r['memcpy 1920x1080']) / 1e6, 3),
      fixed(m.median((r) => r['pushFrame 1920x1080'] / r['memcpy 1920x1080']), 2),
      `${after.dropped - before.dropped} of ${after.pushed + after.dropped - before.pushed - before.dropped}`]]);
    console.log(`\navgConvertMs over the run: ${fixed(feed.getStats().avgConvertMs, 3)}`);
    feed.disconnect();
  } finally {
    await extension.stop();
  }
}

main().catch((err) => { console.error(err); process.exitCode = 1; });
