'use strict';
// The demo that `npm start` runs: a short scripted remote session on the simulated Mac. Each
// road of the system is a file in roads/, played in name order; each prints what happened.
const fs = require('fs');
const os = require('os');
const path = require('path');

const simDir = fs.mkdtempSync(path.join(os.tmpdir(), 'panevo-demo-'));
fs.chmodSync(simDir, 0o700);
process.env.PANEVO_SIM_DIR = simDir;
process.on('exit', () => fs.rmSync(simDir, { recursive: true, force: true }));

const sim = require('../platform/control');
const { printTable } = require('./table');

async function main() {
  const only = process.argv[2];
  const roads = fs.readdirSync(path.join(__dirname, 'roads')).filter((f) => f.endsWith('.js')).sort();
  for (const file of roads) {
    if (only && !file.includes(only)) continue;
    const road = require(path.join(__dirname, 'roads', file));
    console.log(`\n=== ${road.title} ===`);
    sim.reset();
    await road.run({ sim, printTable, load: (name) => require(sim.addonPath(name)) });
  }
  console.log('\nDemo finished.');
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
