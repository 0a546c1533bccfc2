'use strict';
// The control surface with a simulated Mac private to this test file: a runtime folder of its
// own (so files run in parallel without meeting), removed when the process ends.
const fs = require('fs');
const os = require('os');
const path = require('path');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'panevo-sim-'));
fs.chmodSync(dir, 0o700);
process.env.PANEVO_SIM_DIR = dir;
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

const sim = require('../../platform/control');

// Loads an add-on the way the host does.
sim.loadAddon = (name) => require(sim.addonPath(name));

module.exports = sim;
