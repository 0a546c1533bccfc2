'use strict';
// Shared by the benchmarks: a private simulated Mac, a timing loop, and figure printing.
const fs = require('fs');
const os = require('os');
const path = require('path');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'panevo-bench-'));
process.env.PANEVO_SIM_DIR = dir;
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

const sim = require('../platform/control');
const reference = require(sim.addonPath('panevo_bench_reference'));

// Calls fn in batches for about `seconds` and answers calls per second (best of 3 rounds).
function rate(fn, seconds = 0.5, batch = 1000) {
  for (let i = 0; i < batch; i++) fn();  // warm up
  let best = 0;
  for (let round = 0; round < 3; round++) {
    let calls = 0;
    const start = process.hrtime.bigint();
    const limit = BigInt(Math.round(seconds * 1e9));
    let elapsed = 0n;
    while (elapsed < limit) {
      for (let i = 0; i < batch; i++) fn();
      calls += batch;
      elapsed = process.hrtime.bigint() - start;
    }
    best = Math.max(best, calls / (Number(elapsed) / 1e9));
  }
  return best;
}

const fmt = (n) => (n >= 1e6 ? `${(n / 1e6).toFixed(2)} M` : `${(n / 1e3).toFixed(1)} k`);

// Prints one line per figure: calls per second, time per call, and the ratio to the reference.
function report(rows) {
  for (const { name, perSecond, reference: ref } of rows) {
    const ns = 1e9 / perSecond;
    const ratio = ref ? `  ${(ref / perSecond).toFixed(1)}× the reference's time per call` : '';
    console.log(`${name.padEnd(44)} ${fmt(perSecond).padStart(9)} calls/s  ${ns.toFixed(0).padStart(7)} ns/call${ratio}`);
  }
}

module.exports = { sim, reference, rate, report };
