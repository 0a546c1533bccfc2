'use strict';
// Shared by the host_control suites: the add-on loaded as the host loads it, and a way to see
// exactly the events one step posted.
const sim = require('../helpers/sim');

const hc = sim.loadAddon('host_control');
const MARKER = 0x50414e45564f;

// Runs fn and answers the events that reached the simulated Mac meanwhile.
function posted(fn) {
  const before = sim.totalEvents();
  fn();
  return sim.events(before);
}

// A fresh world with a frozen clock far from any earlier press.
function freshWorld() {
  sim.reset();
  sim.setClockManual(true);
  sim.setAbsoluteTime(800000000);
}

module.exports = { sim, hc, MARKER, posted, freshWorld };
