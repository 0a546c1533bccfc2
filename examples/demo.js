'use strict';
// The demo that `npm start` runs: a short scripted remote session on the simulated Mac. Each
// road through the system is a file in roads/, printing what happened in at most 100 columns;
// what it makes goes to out/ at the repository's root. `node examples/demo.js 7.1` plays one road.
//
// Road numbers are <subsystem>.<road>, played in that order, so each subsystem's roads stay
// together as they arrive: 1.x host_control (1.1 remote input, 1.2 local input and the cursor,
// 1.3 displays, 1.4 pasteboard files, media keys and windows), 2.x device_mirror, 3.x
// peripheral_link (3.1 the Mac as keyboard and mouse, 3.2 connecting out and pairing), 4.x the
// virtual camera chain (camera_feed and the camera extension), 6.x the camera setup app,
// 7.x lan_consent, 8.x session-sentinel, 9.x signin-broker.
const fs = require('fs');
const os = require('os');
const path = require('path');

const simDir = fs.mkdtempSync(path.join(os.tmpdir(), 'panevo-demo-'));
fs.chmodSync(simDir, 0o700);
process.env.PANEVO_SIM_DIR = simDir;
process.on('exit', () => fs.rmSync(simDir, { recursive: true, force: true }));

// The add-ons are loaded by package name, as the host loads them.
const sim = require('panevo-native/control');
const { printTable, printWrapped } = require('./table');

const outDir = path.join(__dirname, '..', 'out');

// "1.2-local-input.js" -> [1, 2]; roads sort by these numbers.
const roadNumber = (file) => file.split('-')[0].split('.').map(Number);

async function main() {
  const only = process.argv[2];
  const roads = fs.readdirSync(path.join(__dirname, 'roads')).filter((f) => /^\d+\.\d+-.*\.js$/.test(f))
    .sort((a, b) => roadNumber(a)[0] - roadNumber(b)[0] || roadNumber(a)[1] - roadNumber(b)[1]);
  for (const file of roads) {
    if (only && !file.includes(only)) continue;
    const road = require(path.join(__dirname, 'roads', file));
    console.log(`\n=== Road ${roadNumber(file).join('.')}: ${road.title} ===`);
    sim.reset();
    await road.run({ sim, printTable, printWrapped, outDir, load: (name) => require(`panevo-native/${name}`) });
  }
  console.log('\nDemo finished.');
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
