'use strict';
// device_mirror as a package entry: require('<repo>/electron/native/device-mirror') loads the built
// device_mirror.node (see ../common/load_addon.js for where it is looked for).
module.exports = require('../common/load_addon').loadAddon('device_mirror');
