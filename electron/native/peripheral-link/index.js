'use strict';
// peripheral_link as a package entry: require('<repo>/electron/native/peripheral-link') loads the
// built peripheral_link.node (see ../common/load_addon.js for where it is looked for).
module.exports = require('../common/load_addon').loadAddon('peripheral_link');
