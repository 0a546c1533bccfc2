'use strict';
// host_control as a package entry: require('<repo>/electron/native/host_control') loads the
// built host_control.node (see ../common/load_addon.js for where it is looked for).
module.exports = require('../common/load_addon').loadAddon('host_control');
