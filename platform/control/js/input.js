'use strict';
// Local input as the Mac's own mouse, trackpad and keyboard produce it. Each call answers whether
// the event reached the system (false: a tap dropped it).
module.exports = (native) => {
  const downType = [1, 3, 25, 25, 25];
  const upType = [2, 4, 26, 26, 26];
  const dragType = [6, 7, 27, 27, 27];
  const button = (b) => Math.min(4, Math.max(0, b | 0));
  const localInput = {
    mouseDown: (x, y, b = 0, extra = {}) =>
      native.localEvent({ type: downType[button(b)], x, y, button: button(b), ...extra }),
    mouseUp: (x, y, b = 0, extra = {}) => native.localEvent({ type: upType[button(b)], x, y, button: button(b), ...extra }),
    // A press and release: [reachedDown, reachedUp].
    click: (x, y, b = 0) => [localInput.mouseDown(x, y, b), localInput.mouseUp(x, y, b)],
    // A move by (dx, dy) from the cursor, motion fields set; with x and y, to that point.
    move: (dx, dy, x, y) => native.localEvent({ type: 5, dx, dy, ...(x === undefined ? {} : { x, y }) }),
    drag: (dx, dy, b = 0) => native.localEvent({ type: dragType[button(b)], dx, dy, button: button(b) }),
    keyDown: (keyCode, { flags = 0, repeat = false } = {}) => native.localEvent({ type: 10, keyCode, flags, repeat }),
    keyUp: (keyCode, { flags = 0 } = {}) => native.localEvent({ type: 11, keyCode, flags }),
    keyPress: (keyCode, flags = 0) => [localInput.keyDown(keyCode, { flags }), localInput.keyUp(keyCode, { flags })],
    // A modifier key going down or up: the event carries the flags held afterwards.
    flagsChanged: (keyCode, flags) => native.localEvent({ type: 12, keyCode, flags }),
    // Wheel notches in lines (field 88 = 0, points ten per line).
    wheel: (linesY, linesX = 0) => native.localEvent({ type: 22, wheelY: linesY, wheelX: linesX }),
    // A continuous (trackpad) scroll in points (field 88 = 1, fields 96 and 97).
    scroll: (pointsY, pointsX = 0) => native.localEvent({ type: 22, continuous: true, pointY: pointsY, pointX: pointsX }),
  };
  return { localInput };
};
