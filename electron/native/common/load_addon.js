'use strict';
// Finds and loads the built add-ons and programs for JavaScript: each add-on folder's index.js,
// the control surface and the benchmarks. They are read from $PANEVO_OUT when it is set, else
// from <build root>/Release, the build root being $PANEVO_BUILD_DIR or <repo>/build (where
// `npm run build` puts them).
const fs = require('fs');
const path = require('path');

const repo = path.resolve(__dirname, '..', '..', '..');

function outputDir() {
  if (process.env.PANEVO_OUT) return path.resolve(process.env.PANEVO_OUT);
  return path.join(process.env.PANEVO_BUILD_DIR ? path.resolve(process.env.PANEVO_BUILD_DIR) : path.join(repo, 'build'), 'Release');
}

const addonPath = (name) => path.join(outputDir(), `${name}.node`);

// Loads <name>.node; when it is not there, throws an Error (code MODULE_NOT_FOUND, as require
// does) that names the file looked for and how to build it.
function loadAddon(name) {
  const file = addonPath(name);
  if (!fs.existsSync(file)) {
    const setting = ['PANEVO_OUT', 'PANEVO_BUILD_DIR'].find((v) => process.env[v]);
    const from = setting ? ` (${setting}=${process.env[setting]})` : '';
    const err = new Error(`${name} is not built: ${file} does not exist${from}; run \`npm run build\``);
    err.code = 'MODULE_NOT_FOUND';
    err.path = file;
    throw err;
  }
  return require(file);
}

module.exports = { outputDir, addonPath, loadAddon };
