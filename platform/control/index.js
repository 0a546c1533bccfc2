'use strict';
// The control surface of the simulated Mac: reset and configure its world, observe what the
// deliverables did to it, inject what the outside world does, and make operations fail.
// Each area adds its functions in js/<area>.js; see README.md beside this file.
const fs = require('fs');
const path = require('path');

const root = path.resolve(__dirname, '..', '..');

// Where the built add-ons and programs are: $PANEVO_OUT, else build/Release.
function outputDir() {
  return process.env.PANEVO_OUT ? path.resolve(process.env.PANEVO_OUT) : path.join(root, 'build', 'Release');
}

const native = require(path.join(outputDir(), 'panevo_control.node'));
const api = { ...native, outputDir, addonPath: (name) => path.join(outputDir(), `${name}.node`),
  programPath: (name) => path.join(outputDir(), name) };

for (const file of fs.readdirSync(path.join(__dirname, 'js')).sort()) {
  if (file.endsWith('.js')) Object.assign(api, require(path.join(__dirname, 'js', file))(native, api));
}

module.exports = api;
