'use strict';
// lan_consent as a package entry: require('<repo>/electron/native/lan-consent') loads the built
// lan_consent.node (see ../common/load_addon.js for where it is looked for).
module.exports = require('../common/load_addon').loadAddon('lan_consent');
