'use strict';
// Shared by the benchmarks: a private simulated Mac, a fair timing loop, and figure printing.
//
// Fairness. Every case is timed in a loop of its own: its loop function is compiled from source
// per case (`new Function`, with the case's name in the source so that no two compile to one
// shared function), so no call site, inline cache or optimised loop is shared between cases and
// none is warmer than another. Cases are timed in rounds; each round times every case once, in an
// order that rotates from round to round, so that a slow moment of the machine falls on all cases
// of a round alike. A figure is the median over rounds of a per-round value (a ratio of two cases
// of the same round, or a difference over a reference), never the best of separate runs.
const fs = require('fs');
const os = require('os');
const path = require('path');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'panevo-bench-'));
process.env.PANEVO_SIM_DIR = dir;
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

const sim = require('../platform/control');
const reference = require(sim.addonPath('panevo_bench_reference'));

// Rounds per measurement and the time each case takes in one round; PANEVO_BENCH_ROUNDS and
// PANEVO_BENCH_ROUND_MS shorten a run while developing.
const ROUNDS = Math.max(3, Number(process.env.PANEVO_BENCH_ROUNDS) || 31);
const ROUND_MS = Math.max(1, Number(process.env.PANEVO_BENCH_ROUND_MS) || 10);

// A loop of its own for one case: `call` is a JavaScript statement that may use `i` (the
// iteration) and the names given in `scope`.
function compileLoop(name, call, scope) {
  const names = Object.keys(scope);
  const source = `'use strict'; // case: ${name.replace(/[\r\n]/g, ' ')}
    const { ${names.join(', ')} } = scope;
    return function timed(n) { for (let i = 0; i < n; i++) { ${call}; } };`;
  return new Function('scope', source)(scope);
}

const now = () => process.hrtime.bigint();

function timeLoop(loop, n) {
  const start = now();
  loop(n);
  return Number(now() - start);
}

// Times every case over interleaved rounds. A case: {name, call, scope, before?, after?}; before
// and after run around each of its timings, untimed (sink on and off, for instance). Answers
// {rounds: [{name: ns per iteration}], median(fn)} where fn(round) answers one value per round.
function measure(cases, { rounds = ROUNDS, roundMs = ROUND_MS } = {}) {
  const prepared = cases.map((c) => ({ ...c, loop: compileLoop(c.name, c.call, c.scope || {}) }));
  const around = (c, fn) => {
    if (c.before) c.before();
    try { return fn(); } finally { if (c.after) c.after(); }
  };
  // Warm-up and calibration: each loop runs until it is optimised and a count of iterations is
  // found that takes about roundMs.
  for (const c of prepared) {
    around(c, () => {
      let n = 64;
      for (let k = 0; k < 4; k++) timeLoop(c.loop, n);
      for (;;) {
        const ns = timeLoop(c.loop, n);
        if (ns >= roundMs * 1e6 / 4 || n >= 1 << 28) {
          c.n = Math.max(16, Math.round(n * (roundMs * 1e6) / Math.max(ns, 1)));
          break;
        }
        n *= 4;
      }
    });
  }
  const perRound = [];
  for (let r = 0; r < rounds; r++) {
    const row = {};
    for (let k = 0; k < prepared.length; k++) {
      const c = prepared[(r + k) % prepared.length];
      row[c.name] = around(c, () => timeLoop(c.loop, c.n) / c.n);
    }
    perRound.push(row);
  }
  return { rounds: perRound, median: (fn) => median(perRound.map(fn)) };
}

function median(values) {
  const v = values.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (v.length === 0) return NaN;
  const m = v.length >> 1;
  return v.length % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Prints a Markdown table (header row, then rows), columns padded so it reads in a terminal too.
function table(header, rows) {
  const all = [header, ...rows].map((r) => r.map(String));
  const widths = header.map((_, i) => Math.max(3, ...all.map((r) => r[i].length)));
  const line = (r) => `| ${r.map((cell, i) => cell.padEnd(widths[i])).join(' | ')} |`;
  console.log(line(all[0]));
  console.log(`|${widths.map((w) => '-'.repeat(w + 2)).join('|')}|`);
  for (const r of all.slice(1)) console.log(line(r));
}

const fixed = (x, digits = 1) => (Number.isFinite(x) ? x.toFixed(digits) : 'n/a');

module.exports = { sim, reference, measure, median, table, fixed, ROUNDS, ROUND_MS };
