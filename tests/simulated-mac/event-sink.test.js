'use strict';
// Sink mode of the input stream (benchmarks only): events are counted and nothing else happens
// to them; turned off, the stream logs, moves the cursor and passes taps again.
const sim = require('../helpers/sim');
const test = require('node:test');
const assert = require('node:assert/strict');

const hc = sim.loadAddon('host_control');

// What a step may change in the simulated Mac apart from the sink's count.
const observed = () => ({
  total: sim.totalEvents(),
  events: sim.events(),
  cursor: sim.cursor(),
  seen: sim.eventTaps().map((t) => t.seen),
});

test('sink mode counts posted and local events and records nothing; off restores the log', (t) => {
  sim.reset();
  hc.mouseMoveAbs(10, 20);
  assert.equal(hc.startInputTap(() => {}), true);
  t.after(() => hc.stopInputTap());
  const before = observed();
  assert.equal(before.total, 1);
  assert.deepEqual(sim.eventSink(), { on: false, counted: 0 });

  sim.setEventSink(true);
  hc.mouseMoveAbs(300, 400);
  hc.keyDown(0);
  hc.keyUp(0);
  hc.click(50, 60);
  assert.equal(sim.localInput.move(5, 5), true, 'a sunk event still answers that it reached the system');
  assert.deepEqual(sim.eventSink(), { on: true, counted: 6 });
  assert.deepEqual(observed(), before, 'no log entry, no sequence number, no cursor move, no tap');

  sim.setEventSink(false);
  assert.deepEqual(sim.eventSink(), { on: false, counted: 6 }, 'the count stays readable when off');
  hc.mouseMoveAbs(310, 404);
  const [move] = sim.events(before.total);
  assert.equal(move.seq, before.total + 1);
  assert.deepEqual([move.type, move.x, move.y, move.ints[4], move.ints[5]], [5, 310, 404, 10, 4],
    'the motion since the last move posted, counted from the sunk one');
  assert.deepEqual([sim.cursor().x, sim.cursor().y], [310, 404]);
  sim.localInput.move(1, 1);
  assert.equal(sim.eventTaps()[0].seen, before.seen[0] + 2, 'taps see the posted move and the local one again');

  sim.setEventSink(true);
  assert.equal(sim.eventSink().counted, 0, 'turning it on again counts afresh');
  sim.reset();
  assert.deepEqual(sim.eventSink(), { on: false, counted: 0 }, 'reset turns it off');
});
