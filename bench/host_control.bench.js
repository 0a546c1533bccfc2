'use strict';
// host_control injection and report exports, each measured three ways in one interleaved run:
//   end to end   the export with the simulated Mac logging every event (what tests pay)
//   with sink    the export with the simulated Mac's sink on (delivery only counts)
//   reference    a zero-argument function of the reference add-on making exactly the stand-in
//                calls the export makes, with the sink on
// The add-on's own overhead is (export with sink - reference with sink) / empty call: argument
// reading, its logic and locks, its result. A pair of calls is set beside two empty calls.
// Goals: own overhead at most 2 empty calls; end to end at most 10 empty calls per event posted.
const { sim, reference: ref, measure, table, fixed, ROUNDS, ROUND_MS } = require('./harness');

const hc = require(sim.addonPath('host_control'));
sim.reset();
sim.setClockManual(true);
// The log is measured full, as it stays once a long test run has filled it (newest 65,536 kept).
for (let i = 0; i < 70000; i++) ref.mouseMoveAbs();

const OWN_GOAL = 2;
const END_TO_END_GOAL = 10;
const text = 'The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs. 0123456789!?xyz';

// calls: Node-API calls per iteration (the empty reference makes as many); events: events posted.
const exportsMeasured = [
  { name: 'mouseMoveAbs(x, y)', call: 'hc.mouseMoveAbs(i & 1023, 500)', ref: 'ref.mouseMoveAbs()',
    calls: 1, events: 1 },
  { name: 'mouseMoveRel(dx, dy)', call: 'hc.mouseMoveRel(1, 0)', ref: 'ref.mouseMoveRel()', calls: 1, events: 1 },
  { name: 'mouseButton press + release', call: 'hc.mouseButton(0, true, 500, 500); hc.mouseButton(0, false)',
    ref: 'ref.mouseButtonDown(); ref.mouseButtonUp()', calls: 2, events: 2 },
  { name: 'keyDown + keyUp', call: 'hc.keyDown(0); hc.keyUp(0)', ref: 'ref.keyDown(); ref.keyUp()',
    calls: 2, events: 2 },
  { name: 'typeText, 100 characters', call: 'hc.typeText(text)', ref: 'ref.typeText100()', calls: 1, events: 10 },
  { name: 'wheel(dx, dy)', call: 'hc.wheel(1, 3)', ref: 'ref.wheel()', calls: 1, events: 1 },
  { name: 'click(x, y)', call: 'hc.click(500, 500)', ref: 'ref.click()', calls: 1, events: 2 },
  { name: 'moveTo(x, y)', call: 'hc.moveTo(500, 500)', ref: 'ref.moveTo()', calls: 1, events: 1 },
  { name: 'scroll(x, y, amount)', call: 'hc.scroll(500, 500, 3)', ref: 'ref.scroll()', calls: 1, events: 1 },
  { name: 'mouseDown + mouseUp', call: 'hc.mouseDown(500, 500); hc.mouseUp(500, 500)',
    ref: 'ref.mouseDown(); ref.mouseUp()', calls: 2, events: 2 },
  { name: 'mouseDrag(x, y)', call: 'hc.mouseDrag(500, 500)', ref: 'ref.mouseDrag()', calls: 1, events: 1 },
  { name: 'mouseDragBy(dx, dy)', call: 'hc.mouseDragBy(1, 0)', ref: 'ref.mouseDragBy()', calls: 1, events: 1 },
  { name: 'moveBy(dx, dy)', call: 'hc.moveBy(1, 0)', ref: 'ref.moveBy()', calls: 1, events: 1 },
  { name: 'clickCurrent()', call: 'hc.clickCurrent()', ref: 'ref.clickCurrent()', calls: 1, events: 2 },
  { name: 'doubleClickSecond(x, y)', call: 'hc.doubleClickSecond(500, 500)', ref: 'ref.doubleClickSecond()',
    calls: 1, events: 2 },
  { name: 'scrollAt(x, y, dx, dy)', call: 'hc.scrollAt(500, 500, 1, 3)', ref: 'ref.scrollAt()', calls: 1, events: 1 },
  { name: 'scrollCurrent(dx, dy)', call: 'hc.scrollCurrent(1, 3)', ref: 'ref.scrollCurrent()', calls: 1, events: 1 },
  { name: 'warpCursor(x, y)', call: 'hc.warpCursor(500, 500)', ref: 'ref.warpCursor()', calls: 1, events: 0 },
  { name: 'cursorSeed()', call: 'hc.cursorSeed()', ref: 'ref.cursorSeed()', calls: 1, events: 0 },
  { name: 'mouseDownCurrent + mouseUpCurrent', call: 'hc.mouseDownCurrent(); hc.mouseUpCurrent()',
    ref: 'ref.mouseDownCurrent(); ref.mouseUpCurrent()', calls: 2, events: 2 },
  { name: 'doubleClickSecondCurrent()', call: 'hc.doubleClickSecondCurrent()', ref: 'ref.doubleClickSecondCurrent()',
    calls: 1, events: 2 },
  { name: 'resetMouseDelta()', call: 'hc.resetMouseDelta()', ref: 'ref.empty()', calls: 1, events: 0 },
  // The gesture's state: a start and an end leave none active; a change is timed with one active.
  { name: 'pinchStart + pinchEnd', call: 'hc.pinchStart(); hc.pinchEnd()', ref: 'ref.pinchStart(); ref.pinchEnd()',
    calls: 2, events: 2 },
  { name: 'pinchStartAt(x, y) + pinchEnd', call: 'hc.pinchStartAt(500, 500); hc.pinchEnd()',
    ref: 'ref.pinchStartAt(); ref.pinchEnd()', calls: 2, events: 2 },
  { name: 'pinch(x, y, delta), gesture active', call: 'hc.pinch(500, 500, 10)', ref: 'ref.pinchChange()',
    calls: 1, events: 1, setup: () => hc.pinchStart(), teardown: () => hc.pinchEnd() },
  { name: 'pinchAt(x, y, delta), gesture active', call: 'hc.pinchAt(500, 500, 10)', ref: 'ref.pinchChange()',
    calls: 1, events: 1, setup: () => hc.pinchStart(), teardown: () => hc.pinchEnd() },
  // The pen's state: no process to activate (pid left out), so penProximity never waits; an entry
  // and an exit leave the pen out of proximity, as does an entry and a reset.
  { name: 'penProximity in + out', call: 'hc.penProximity(500, 500, true, false); hc.penProximity(500, 500, false, false)',
    ref: 'ref.penProximityEnter(); ref.penProximityLeave()', calls: 2, events: 2 },
  { name: 'penPoint(...), drag in contact', call: 'hc.penPoint(500, 500, 2, 0.5, 9, -9, 0, 1000, 1000, 1)',
    ref: 'ref.penDrag()', calls: 1, events: 1,
    setup: () => { hc.penProximity(500, 500, true, false); hc.penPoint(500, 500, 1, 0.5, 9, -9, 0, 1000, 1000, 1); },
    teardown: () => hc.penReset() },
  { name: 'penProximity in + penReset', call: 'hc.penProximity(500, 500, true, false); hc.penReset()',
    ref: 'ref.penProximityEnter(); ref.penReset()', calls: 2, events: 2 },
];

const scope = { hc, ref, text };
// Untimed around each timing of an export: the sink switched on (or left off), and the export's
// state set up before and taken down after.
const around = (e, sinkOn) => ({
  before: () => { if (sinkOn) sim.setEventSink(true); if (e.setup) e.setup(); },
  after: () => { if (e.teardown) e.teardown(); if (sinkOn) sim.setEventSink(false); },
});
const sink = around({}, true);
const cases = [
  { name: 'empty', call: 'ref.empty()', scope },
  { name: 'empty pair', call: 'ref.empty(); ref.empty()', scope },
  { name: 'two numbers', call: 'ref.twoNumbers(1, 2)', scope },
];
for (const e of exportsMeasured) {
  cases.push({ name: `${e.name} / log`, call: e.call, scope, ...around(e, false) });
  cases.push({ name: `${e.name} / sink`, call: e.call, scope, ...around(e, true) });
  cases.push({ name: `reference ${e.name} / sink`, call: e.ref, scope, ...sink });
  cases.push({ name: `reference ${e.name} / log`, call: e.ref, scope });
}

const m = measure(cases);
// The empty calls an iteration is set beside, in this round.
const emptyFor = (e, r) => (e.calls === 2 ? r['empty pair'] : r.empty * e.calls);
const ns = (name) => m.median((r) => r[name]);
const emptyNs = ns('empty');

console.log(`host_control exports: median of ${ROUNDS} interleaved rounds of about ${ROUND_MS} ms per case; ` +
  `empty Node-API call ${fixed(emptyNs)} ns, two empty calls ${fixed(ns('empty pair'))} ns`);
console.log(`goals: own overhead <= ${OWN_GOAL}x an empty call per call; end to end <= ${END_TO_END_GOAL}x an empty ` +
  'call per event posted; the log full before timing\n');

const rows = [];
const standIn = [];
for (const e of exportsMeasured) {
  const perEvent = m.median((r) => r[`${e.name} / log`] / (emptyFor(e, r) / e.calls) / Math.max(e.events, 1));
  const own = m.median((r) => (r[`${e.name} / sink`] - r[`reference ${e.name} / sink`]) / emptyFor(e, r));
  const standing = [own <= OWN_GOAL ? 'own: met' : 'own: over'];
  if (e.events > 0) standing.push(perEvent <= END_TO_END_GOAL ? 'end to end: met' : 'end to end: over');
  rows.push([
    e.name,
    fixed(ns(`${e.name} / log`), 0),
    `${fixed(perEvent)}x`,
    fixed(ns(`${e.name} / sink`), 0),
    fixed(ns(`reference ${e.name} / sink`), 0),
    `${fixed(own, 2)}x`,
    standing.join(', '),
  ]);
  if (e.events > 0) {
    standIn.push([
      e.name,
      String(e.events),
      fixed(m.median((r) => r[`reference ${e.name} / sink`] - emptyFor(e, r)), 0),
      fixed(m.median((r) => r[`reference ${e.name} / log`] - emptyFor(e, r)), 0),
      fixed(m.median((r) => r[`${e.name} / log`] - r[`${e.name} / sink`]), 0),
    ]);
  }
}
rows.push([
  'reference: reading two numbers, no event', fixed(ns('two numbers'), 0), '', '', '',
  `${fixed(m.median((r) => (r['two numbers'] - r.empty) / r.empty), 2)}x`, '',
]);
table(['export', 'end to end ns', 'end to end, x empty per event', 'with sink ns', 'reference with sink ns',
  'own overhead, x empty call', 'goals'], rows);

console.log('\nStateful exports, timed in sequences that keep their state valid from one iteration to the next: ' +
  'pinchStart or pinchStartAt then pinchEnd (no gesture left active); pinch and pinchAt with a gesture begun before ' +
  'timing (one change event each); penProximity entering then leaving, with no process to activate (so never its ' +
  '20 ms wait); penPoint as a drag with the pen brought into proximity and contact before timing; penProximity ' +
  'entering then penReset (the reset reads the cursor and posts the exit); resetMouseDelta against an empty call ' +
  '(it posts nothing). A pinch reference appends a gesture record built once; the export builds one per event.');
console.log('\nThe simulated Mac\'s part: the references minus their empty calls, and the log\'s share of ' +
  'the export\n');
table(['export', 'events', 'stand-in with sink ns', 'stand-in with the log ns', 'log share of the export ns'], standIn);
