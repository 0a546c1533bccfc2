'use strict';
// A remote session drives the Mac's pointer and keyboard through host_control.
const TYPE_NAMES = {
  1: 'left down', 2: 'left up', 3: 'right down', 4: 'right up', 5: 'moved', 6: 'left dragged',
  7: 'right dragged', 10: 'key down', 11: 'key up', 12: 'flags changed', 22: 'scroll', 24: 'tablet proximity',
  25: 'other down', 26: 'other up', 27: 'other dragged', 29: 'gesture',
};
const MARKER = 0x50414e45564f;
// Modifier flags of an event, by name (the low 16 bits tell left from right and are left out).
const MODIFIERS = [[0x10000, 'caps lock'], [0x20000, 'shift'], [0x40000, 'control'], [0x80000, 'option'],
  [0x100000, 'command'], [0x200000, 'numeric pad'], [0x800000, 'fn']];
const KEY_NAMES = { 4: 'H', 56: 'shift' };
const GESTURE_PHASES = { 1: 'begins', 2: 'changes', 4: 'ends' };

const modifierWords = (flags) => MODIFIERS.filter(([bit]) => flags & bit).map(([, name]) => name).join('+');

function describe(e) {
  const parts = [];
  if (e.ints[1] !== undefined) parts.push(`clicks=${e.ints[1]}`);
  if (e.ints[4] !== undefined) parts.push(`motion=${e.ints[4]},${e.ints[5]}`);
  if (e.doubles[19] !== undefined) parts.push(`pressure=${e.doubles[19].toFixed(2)} tilt=${e.doubles[20].toFixed(2)}`);
  else if (e.doubles[2] !== undefined) parts.push(`pressure=${e.doubles[2]}`);
  if (e.unicode) parts.push(`text=${JSON.stringify(e.unicode)}`);
  else if (e.kind === 'keyboard') parts.push(`key=${KEY_NAMES[e.keyCode] ?? e.keyCode}`);
  if (modifierWords(e.flags)) parts.push(`with ${modifierWords(e.flags)}`);
  if (e.scroll) parts.push(`wheels=${e.scroll.wheels.join(',')} ${e.scroll.units}s`);
  if (e.type === 24) parts.push(e.ints[38] ? 'enters' : 'leaves');
  if (e.type === 29) parts.push(`${GESTURE_PHASES[e.ints[132]]}, magnification=${e.doubles[113].toFixed(3)}`);
  return parts.join(' ');
}

module.exports = {
  title: 'remote input reaches the Mac (host_control)',
  async run({ sim, printTable, load }) {
    const hc = load('host_control');
    sim.setClockManual(true);  // click counting compares times: drive the clock by hand

    hc.warpCursor(400, 300);
    hc.mouseMoveAbs(420, 310);
    hc.mouseMoveAbs(430.5, 315.25);
    // A double click: two presses 0.2 s apart, counted by the add-on.
    hc.mouseButton(0, true, 430, 315);
    hc.mouseButton(0, false);
    sim.advanceClock(0.2);
    hc.mouseButton(0, true, 431, 315);
    hc.mouseButton(0, false);
    // A right-button drag.
    sim.advanceClock(1);
    hc.mouseButton(1, true, 500, 200);
    hc.mouseMoveAbs(520, 210);
    hc.mouseMoveAbs(540, 220);
    hc.mouseButton(1, false);
    // Typing with a held shift, then text with an emoji.
    hc.keyDown(56);
    hc.keyDown(4);
    hc.keyUp(4);
    hc.keyUp(56);
    hc.typeText('Hi from afar 👋');
    hc.wheel(0, -2);
    // A pinch to zoom in.
    hc.pinchAt(600, 400, 40);
    hc.pinchAt(600, 400, 60);
    hc.pinchEnd();
    // A pen stroke with rising pressure.
    hc.penPoint(100, 100, 1, 0.2, 10, -5, 0, 1000, 1000, 1);
    hc.penPoint(110, 104, 2, 0.6, 12, -5, 0, 1100, 1040, 1);
    hc.penPoint(120, 108, 3, 0.0, 12, -5, 0, 1200, 1080, 0);
    hc.penReset();

    const rows = sim.events().map((e) => ({
      '#': e.seq,
      event: TYPE_NAMES[e.type] || e.type,
      at: `${e.x},${e.y}`,
      tap: e.tap === 0 ? 'HID' : 'session',
      marked: e.ints[42] === MARKER ? 'yes' : '',
      details: describe(e),
    }));
    printTable(rows);
    const c = sim.cursor();
    console.log(`\nThe cursor ends at ${c.x},${c.y}; ${rows.length} events reached the simulated Mac.`);
  },
};
