'use strict';
// Conveniences over the native core functions.
module.exports = (native) => ({
  // Runs fn with the named operation failing `count` times (every time when count < 0), then
  // clears that failure whatever fn did.
  withFailure(op, count, fn) {
    native.setFailure(op, count);
    try {
      return fn();
    } finally {
      native.setFailure(op, 0);
    }
  },
});
