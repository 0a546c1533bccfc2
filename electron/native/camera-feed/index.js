'use strict';
// camera_feed as a package entry: require('<repo>/electron/native/camera-feed') loads the built
// camera_feed.node (see ../common/load_addon.js for where it is looked for).
module.exports = require('../common/load_addon').loadAddon('camera_feed');
