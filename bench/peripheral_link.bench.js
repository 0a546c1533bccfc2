'use strict';
// peripheral_link report exports, calls per second end to end from JavaScript, beside an empty
// Node-API call (the reference add-on's `empty`) measured in the same interleaved run:
//   connected      a host device holds both channels: each call builds the report, queues it and
//                  hands it to the interrupt channel, which records the packet, logs it to the
//                  btsnoop file and posts the write completion to the main run loop
//   not connected  no interrupt channel: the report only goes into the 128-packet queue (the
//                  oldest dropped), so the figure is the add-on's own cost
// Goal: connected within 3 empty calls. The last two rows show where the time goes: the report
// path of an argument that is not an object (no property read) and of a plain number.
const { sim, reference: ref, measure, table, fixed, ROUNDS, ROUND_MS } = require('./harness');

const pl = require(sim.addonPath('peripheral_link'));
const GOAL = 3;
const TABLET = 'f0-99-b6-42-17-a3';

// The write completions (and anything else) the main run loop holds, run now: a timing loop
// does not let the event loop turn, so it drains them between timings.
function drainMainLoop() {
  const marker = sim.postMainMarker();
  while (sim.mainMarkersRun() < marker) pl.pumpEvents();
}

async function connect() {
  pl.start('bench');
  sim.hostConnect(TABLET);
  for (let i = 0; i < 1000 && !pl.isConnected(); i++) await new Promise((r) => setImmediate(r));
  if (!pl.isConnected()) throw new Error('the host device did not connect');
}

const mouse = { dx: 1, dy: -1, buttons: 0, wheel: 0 };
const key = { modifiers: 2, keycodes: [4, 5] };
const abs = { x: 100, y: 500, buttons: 0 };
const scope = { pl, mouse, key, abs, ref };
const exportsMeasured = [
  { name: 'sendMouse({dx, dy, buttons, wheel})', call: 'pl.sendMouse(mouse)' },
  { name: 'sendKey({modifiers, keycodes})', call: 'pl.sendKey(key)' },
  { name: 'sendMouseAbs({x, y, buttons})', call: 'pl.sendMouseAbs(abs)' },
  // Where the time goes: the same report path without reading an object's properties.
  { name: 'sendMouse(5): no property read', call: 'pl.sendMouse(5)' },
  { name: 'sendConsumer(usage)', call: 'pl.sendConsumer(0xe9)' },
];

function run(label) {
  const cases = [{ name: 'empty', call: 'ref.empty()', scope }];
  for (const e of exportsMeasured) cases.push({ name: e.name, call: e.call, scope, after: drainMainLoop });
  const m = measure(cases);
  return exportsMeasured.map((e) => {
    const ratio = m.median((r) => r[e.name] / r.empty);
    const ns = m.median((r) => r[e.name]);
    return [`${e.name}, ${label}`, fixed(1e3 / ns, 2), fixed(ns, 0), fixed(m.median((r) => r.empty), 0), fixed(ratio, 2),
      ratio <= GOAL ? 'yes' : 'no'];
  });
}

(async () => {
  sim.reset();
  const rows = [];
  rows.push(...run('not connected'));
  await connect();
  rows.push(...run('connected'));
  pl.stop();
  drainMainLoop();
  console.log(`${ROUNDS} rounds of ${ROUND_MS} ms per case; medians over rounds.\n`);
  table(['export', 'million calls/s', 'ns per call', 'empty call, ns', 'ratio to empty', `within ${GOAL}×`], rows);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
