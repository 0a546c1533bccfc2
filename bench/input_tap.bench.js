'use strict';
// The input tap, each figure beside a reference that measures the same chain, in interleaved
// rounds (median of per-round values):
//   inside the tap callback   ns per event, less the two clock reads that time it, beside a bare
//                             uv_async_send wake of the JavaScript thread from a native thread
//   records to JavaScript     records per second, beside a bare thread-safe-function stream into
//                             a queue of the same 512 items
//   verdicts                  events per second through the tap (sender to tap thread and back),
//                             beside a condition-variable ping-pong between two threads
//   common input-hook         the delivery of input-hook add-ons (a heap copy per event, one
//   delivery                  non-blocking call of a thread-safe function with an unbounded
//                             queue, one object built with napi_define_properties), fed by a tap
//                             of its own with the same local events: records per second,
//                             JavaScript-thread time per record (the records queued while
//                             JavaScript was busy, run back to back), and its deepest queue
//   JavaScript busy           the same events while JavaScript does not run: the tap's queue
//                             stays at 512 records and its callback never waits
//   building a record         the record's object alone (less an empty call): one
//                             napi_define_properties call, as the tap does, beside eleven
//                             property sets
const { sim, measure, table, median, fixed } = require('./harness');

const hc = require(sim.addonPath('host_control'));
const tsfn = require(sim.addonPath('panevo_bench_tsfn'));
const fs = require('fs');
// Built only where libuv's header was found (see bench/cpp/CMakeLists.txt).
if (!fs.existsSync(sim.addonPath('panevo_bench_tap'))) {
  console.log('input tap: skipped, its references were not built (uv.h was not found at configure time)');
  process.exit(0);
}
const ref = require(sim.addonPath('panevo_bench_tap'));
const EVENTS = Number(process.env.PANEVO_BENCH_TAP_EVENTS || 40000);
const ROUNDS = Math.max(1, Number(process.env.PANEVO_BENCH_TAP_ROUNDS) || 5);
const REFERENCE_COUNT = 20000;
const MOVES = [{ type: 5, dx: 1, dy: 1 }];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const answer = (start) => new Promise((resolve) => start((ns) => { if (ns !== undefined) resolve(ns); }));

// One burst of local events through a receiver that delivers records to `onRecord`: our tap
// ('tap') or the input-hook reference ('hook'). With `busy`, JavaScript does not run while they
// pass. Answers rates, JavaScript-thread time per record and what the receiver reports.
async function burstThrough(receiver, busy) {
  hc.stopInputTap();
  sim.reset();
  let records = 0;
  let first = 0n;
  let last = 0n;
  const onRecord = () => {
    last = process.hrtime.bigint();
    if (records++ === 0) first = last;
  };
  if (receiver === 'tap') hc.startInputTap(onRecord);
  else ref.hookStart(onRecord);
  sim.localInput.move(1, 1);
  while (records === 0) await sleep(1);
  records = 0;
  const start = process.hrtime.bigint();
  const burst = sim.startLocalBurst(MOVES, EVENTS);
  if (busy) while (!sim.localBurst(burst).done);
  while (!sim.localBurst(burst).done) await sleep(5);
  const result = sim.waitLocalBurst(burst);
  const verdictsEnd = process.hrtime.bigint();
  for (;;) {
    const seen = records;
    await sleep(20);
    if (records === seen) break;
  }
  const run = {
    records,
    recordsPerSecond: records / (Number(last - start) / 1e9),
    verdictsPerSecond: result.sent / (Number(verdictsEnd - start) / 1e9),
    // While JavaScript was busy the records queued up; afterwards it ran them back to back, so
    // the time between the first and the last is the JavaScript thread's time per record.
    jsNsPerRecord: busy && records > 1 ? Number(last - first) / (records - 1) : NaN,
  };
  if (receiver === 'tap') {
    const tap = sim.eventTaps()[0];
    run.callbackNs = tap.callbackNanos / tap.seen;
    hc.stopInputTap();
  } else {
    run.maxQueued = ref.hookStop().maxQueued;
  }
  return run;
}

async function main() {
  const rounds = [];
  for (let r = 0; r < ROUNDS; r++) {
    const round = {};
    const steps = [
      async () => { round.tap = await burstThrough('tap', false); },
      async () => { round.hook = await burstThrough('hook', false); },
      async () => { round.tapBusy = await burstThrough('tap', true); },
      async () => { round.hookBusy = await burstThrough('hook', true); },
      async () => { round.streamNs = await answer((cb) => tsfn.stream(EVENTS, cb)); },
      async () => { round.wakeNs = await answer((cb) => ref.wakes(REFERENCE_COUNT, cb)); },
      async () => { round.pingPongNs = ref.pingPong(REFERENCE_COUNT); },
      async () => { round.clockNs = ref.clockReadNanos(); },
    ];
    // Rotated from round to round, so that no step always follows the same one.
    for (let k = 0; k < steps.length; k++) await steps[(r + k) % steps.length]();
    rounds.push(round);
  }
  const med = (fn) => median(rounds.map(fn));
  const callbackNs = (run, round) => run.callbackNs - round.clockNs;

  console.log(`input tap: ${EVENTS} local mouse moves per run, median of ${ROUNDS} interleaved rounds; ` +
    `clock reads timing the callback: ${fixed(med((r) => r.clockNs), 0)} ns, taken off\n`);
  table(['figure', 'ours', 'reference', 'reference measures', 'ours / reference'], [
    ['inside the tap callback, ns per event', fixed(med((r) => callbackNs(r.tap, r)), 0),
      fixed(med((r) => r.wakeNs), 0), 'bare uv_async_send wake of the JavaScript thread',
      `${fixed(med((r) => callbackNs(r.tap, r) / r.wakeNs), 2)}x the time`],
    ['records delivered to JavaScript, k/s', fixed(med((r) => r.tap.recordsPerSecond / 1e3), 0),
      fixed(med((r) => 1e6 / r.streamNs), 0), 'bare thread-safe-function stream, 512-item queue',
      `${fixed(med((r) => r.tap.recordsPerSecond / (1e9 / r.streamNs)), 2)}x the rate`],
    ['events through the tap (verdicts), k/s', fixed(med((r) => r.tap.verdictsPerSecond / 1e3), 0),
      fixed(med((r) => 1e6 / r.pingPongNs), 0), 'condition-variable ping-pong, round trips',
      `${fixed(med((r) => r.tap.verdictsPerSecond / (1e9 / r.pingPongNs)), 2)}x the rate`],
    ['records delivered to JavaScript, k/s', fixed(med((r) => r.tap.recordsPerSecond / 1e3), 0),
      fixed(med((r) => r.hook.recordsPerSecond / 1e3), 0), 'common input-hook delivery, same events',
      `${fixed(med((r) => r.tap.recordsPerSecond / r.hook.recordsPerSecond), 2)}x the rate`],
    ['JavaScript-thread time per record (queued records run back to back), ns',
      fixed(med((r) => r.tapBusy.jsNsPerRecord), 0), fixed(med((r) => r.hookBusy.jsNsPerRecord), 0),
      'common input-hook delivery, same events',
      `${fixed(med((r) => r.tapBusy.jsNsPerRecord / r.hookBusy.jsNsPerRecord), 2)}x the time`],
    ['JavaScript busy: records queued at most', '512 (its bound)',
      fixed(med((r) => r.hookBusy.maxQueued), 0), 'common input-hook delivery (unbounded)', ''],
    ['JavaScript busy: records delivered', fixed(med((r) => r.tapBusy.records), 0),
      fixed(med((r) => r.hookBusy.records), 0), 'common input-hook delivery', ''],
    ['JavaScript busy: inside the tap callback, ns per event', fixed(med((r) => callbackNs(r.tapBusy, r)), 0),
      fixed(med((r) => r.wakeNs), 0), 'bare uv_async_send wake',
      `${fixed(med((r) => callbackNs(r.tapBusy, r) / r.wakeNs), 2)}x the time`],
    ['JavaScript busy: events through the tap, k/s', fixed(med((r) => r.tapBusy.verdictsPerSecond / 1e3), 0),
      fixed(med((r) => 1e6 / r.pingPongNs), 0), 'condition-variable ping-pong, round trips',
      `${fixed(med((r) => r.tapBusy.verdictsPerSecond / (1e9 / r.pingPongNs)), 2)}x the rate`],
  ]);

  const scope = { ref };
  const build = measure([
    { name: 'empty', call: 'ref.empty()', scope },
    { name: 'defined', call: 'ref.buildRecordDefined()', scope },
    { name: 'sets', call: 'ref.buildRecordBySets()', scope },
  ]);
  console.log('\nBuilding one record of the eleven keys on the JavaScript thread, less an empty call\n');
  table(['record object', 'ns', 'beside eleven property sets'], [
    ['one napi_define_properties (the tap)', fixed(build.median((r) => r.defined - r.empty), 0),
      `${fixed(build.median((r) => (r.defined - r.empty) / (r.sets - r.empty)), 2)}x the time`],
    ['eleven napi_set_named_property', fixed(build.median((r) => r.sets - r.empty), 0), ''],
  ]);
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
