'use strict';
// Conveniences over the capture world.
module.exports = (native) => ({
  // The record of one phone, or undefined.
  phone(uniqueID) {
    return native.phones().find((p) => p.uniqueID === uniqueID);
  },
});
