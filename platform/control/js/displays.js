'use strict';
// Conveniences over the display world.
module.exports = (native) => ({
  // The world's record of one display, or undefined.
  display(id) {
    return native.displayWorld().find((d) => d.id === id);
  },
});
