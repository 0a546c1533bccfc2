'use strict';
// The control surface of the simulated Mac: reset and configure its world, observe what the
// deliverables did to it, inject what the outside world does, and make operations fail.
// Each area adds its functions in js/<area>.js; see README.md beside this file.
const fs = require('fs');
const path = require('path');

// Where the built add-ons and programs are: $PANEVO_OUT, else build/Release (or
// $PANEVO_BUILD_DIR/Release), found the way every add-on folder's index.js finds its add-on.
const { outputDir, addonPath, loadAddon } = require('../../electron/native/common/load_addon');

const native = loadAddon('panevo_control');
const api = { ...native, outputDir, addonPath, programPath: (name) => path.join(outputDir(), name) };

for (const file of fs.readdirSync(path.join(__dirname, 'js')).sort()) {
  if (file.endsWith('.js')) Object.assign(api, require(path.join(__dirname, 'js', file))(native, api));
}

module.exports = api;
