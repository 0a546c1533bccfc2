'use strict';
// The package's main entry: each add-on as a property, loaded on first use, so that requiring
// the package loads no add-on it does not use. require('panevo-native').host_control is the
// object require('panevo-native/host_control') gives.
module.exports = Object.defineProperties({}, {
  host_control: { enumerable: true, get: () => require('./host_control') },
  lan_consent: { enumerable: true, get: () => require('./lan-consent') },
  device_mirror: { enumerable: true, get: () => require('./device-mirror') },
  camera_feed: { enumerable: true, get: () => require('./camera-feed') },
  peripheral_link: { enumerable: true, get: () => require('./peripheral-link') },
});
