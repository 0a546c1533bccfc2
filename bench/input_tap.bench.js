'use strict';
// The input tap: time spent inside the tap callback per event, and records delivered to
// JavaScript per second, each beside a bare thread-safe-function round trip (a native thread
// queues one item, JavaScript runs its callback, the thread learns of it) measured in this run.
// Also shown: a bare thread-safe-function stream into the same 512-item queue, and how many
// events per second get their verdict through the tap.
const { sim } = require('./harness');

const hc = require(sim.addonPath('host_control'));
const tsfn = require(sim.addonPath('panevo_bench_tsfn'));
const EVENTS = Number(process.env.PANEVO_BENCH_TAP_EVENTS || 200000);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const reference = (fn, count) => new Promise((resolve) => fn(count, (ns) => { if (ns !== undefined) resolve(ns); }));

// One run of local events through the tap. With `busy`, JavaScript does not run while they pass
// (the record queue fills at 512 and the rest are not reported).
async function tapRun(traffic, busy = false) {
  hc.stopInputTap();
  sim.reset();
  let records = 0;
  let last = 0n;
  hc.startInputTap(() => { records++; last = process.hrtime.bigint(); });
  sim.localInput.move(1, 1);
  while (records === 0) await sleep(1);
  records = 0;
  const start = process.hrtime.bigint();
  const burst = sim.startLocalBurst(traffic, EVENTS);
  if (busy) while (!sim.localBurst(burst).done);
  while (!sim.localBurst(burst).done) await sleep(5);
  const result = sim.waitLocalBurst(burst);
  const verdictsEnd = process.hrtime.bigint();
  while (records < EVENTS) {
    const seen = records;
    await sleep(20);
    if (records === seen) break;
  }
  const tap = sim.eventTaps()[0];
  hc.stopInputTap();
  return {
    nsPerCallback: tap.callbackNanos / tap.seen,
    recordsPerSecond: records / (Number(last - start) / 1e9),
    verdictsPerSecond: result.sent / (Number(verdictsEnd - start) / 1e9),
    records,
  };
}

// Best of three rounds of each measurement, as the other benchmarks do.
async function best(measure, better) {
  let result;
  for (let round = 0; round < 3; round++) {
    const r = await measure();
    if (result === undefined || better(r, result)) result = r;
  }
  return result;
}

async function main() {
  const roundTripNs = await best(() => reference(tsfn.roundTrips, 20000), (a, b) => a < b);
  const streamNs = await best(() => reference(tsfn.stream, EVENTS), (a, b) => a < b);
  const faster = (a, b) => a.nsPerCallback < b.nsPerCallback;
  const moves = await best(() => tapRun([{ type: 5, dx: 1, dy: 1 }]), faster);
  const mixed = await best(() => tapRun([{ type: 5, dx: 1, dy: 1 }, { type: 1, x: 3, y: 3 }, { type: 2, x: 3, y: 3 },
    { type: 22, continuous: true, pointY: 1.5 }]), faster);
  const busy = await best(() => tapRun([{ type: 5, dx: 1, dy: 1 }], true), faster);

  const line = (name, value, unit, ratio) =>
    console.log(`${name.padEnd(60)} ${value.padStart(8)} ${unit.padEnd(10)}${ratio ? `  ${ratio}` : ''}`);
  const roundTripsPerSecond = 1e9 / roundTripNs;
  console.log(`input tap (${EVENTS} local events per run, best of 3; figures beside a bare thread-safe-function round trip)`);
  line('bare thread-safe-function round trip (reference)', roundTripNs.toFixed(0), 'ns');
  line('bare thread-safe-function stream, 512-item queue', (1e9 / streamNs / 1e3).toFixed(0), 'k items/s',
    `${(roundTripNs / streamNs).toFixed(1)}× the round trips per second`);
  for (const [name, run] of [['mouse moves', moves], ['moves, clicks and scrolls', mixed]]) {
    line(`inside the tap callback, ${name}`, run.nsPerCallback.toFixed(0), 'ns/event',
      `${(run.nsPerCallback / roundTripNs).toFixed(3)}× a round trip`);
    line(`records delivered to JavaScript, ${name}`, (run.recordsPerSecond / 1e3).toFixed(0), 'k/s',
      `${(run.recordsPerSecond / roundTripsPerSecond).toFixed(1)}× the round trips per second`);
    line(`events through the tap (verdicts), ${name}`, (run.verdictsPerSecond / 1e3).toFixed(0), 'k/s');
  }
  line('inside the tap callback, JavaScript busy (queue full)', busy.nsPerCallback.toFixed(0), 'ns/event',
    `${(busy.nsPerCallback / roundTripNs).toFixed(3)}× a round trip`);
  line('events through the tap (verdicts), JavaScript busy', (busy.verdictsPerSecond / 1e3).toFixed(0), 'k/s');
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
