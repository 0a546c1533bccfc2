'use strict';
// The device mirror's capture-to-callback latency: from the moment the simulated phone stamps a
// frame (its presentation time, on the host's monotonic clock) to the moment the frame callback
// runs with the encoded frame in JavaScript, for a 1170 x 2532 phone screen and a 1920 x 1080
// one at 60 frames a second. Beside it, in the same run, bare libx264 encodes the same frames
// with the same settings (bench/cpp/x264_reference.cc). The pipeline's overhead beyond the
// encoder is (pipeline - encoder) / encoder at the median. The first frames of each run (encoder
// start-up) are left out of both.
//   PANEVO_BENCH_MIRROR_SECONDS   seconds of capture per size (default 4)
const { sim, table, fixed } = require('./harness');

const mirror = require(sim.addonPath('device_mirror'));
const x264 = require(sim.addonPath('panevo_bench_x264'));
const SECONDS = Math.max(1, Number(process.env.PANEVO_BENCH_MIRROR_SECONDS) || 4);
const WARMUP = 10;
const FPS = 60;
const BITRATE = 12000000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

async function pipeline(width, height) {
  sim.reset();
  sim.plugPhone({ uniqueID: 'bench', name: 'Bench iPhone', width, height, fps: FPS });
  const latencies = [];
  let stats = [];
  mirror.onEvent((text) => {
    const e = JSON.parse(text);
    if (e.event === 'stats') stats.push(e);
  });
  mirror.onFrame((buffer, info) => {
    latencies.push(sim.monotonicNanos() / 1000 - info.pts);
  });
  const r = mirror.start('bench', { maxFps: FPS, bitrate: BITRATE });
  if (!r.ok) throw new Error(`start: ${r.error}`);
  await sleep(SECONDS * 1000);
  mirror.stop();
  await sleep(50);
  mirror.onFrame(null);
  mirror.onEvent(null);
  const dropped = stats.reduce((a, s) => a + s.dropped, 0);
  return { latencies: latencies.slice(WARMUP).sort((a, b) => a - b), frames: latencies.length, dropped, stats };
}

function reference(width, height, frames) {
  const times = [...x264.encodeTimes(width, height, FPS, BITRATE, frames + WARMUP)].slice(WARMUP);
  return times.sort((a, b) => a - b);
}

(async () => {
  const rows = [];
  for (const [width, height, what] of [[1170, 2532, 'phone screen 1170 × 2532'], [1920, 1080, '1920 × 1080']]) {
    const p = await pipeline(width, height);
    const ref = reference(width, height, Math.max(60, p.latencies.length));
    const p50 = quantile(p.latencies, 0.5) / 1000, p99 = quantile(p.latencies, 0.99) / 1000;
    const r50 = quantile(ref, 0.5) / 1000, r99 = quantile(ref, 0.99) / 1000;
    rows.push([what, `${p.frames} (${p.dropped} dropped)`, fixed(p50, 2), fixed(p99, 2), fixed(r50, 2), fixed(r99, 2),
      `${fixed(((p50 - r50) / r50) * 100, 1)} %`]);
  }
  table(['60 fps capture', 'frames delivered', 'p50 ms', 'p99 ms', 'bare x264 p50 ms', 'bare x264 p99 ms',
    'overhead at p50'], rows);
  process.exit(0);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
