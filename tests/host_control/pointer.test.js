'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { sim, hc, MARKER, posted, freshWorld } = require('./fixture');

test('first press of a button after load is a single click even right after time zero', () => {
  // Before any press the last press time is 0 ("none"): a clock near 0 must not make it a double.
  sim.reset();
  sim.setClockManual(true);
  sim.setAbsoluteTime(0.2);
  const [down] = posted(() => hc.mouseButton(2, true, 0, 0));
  assert.equal(down.type, 25);
  assert.equal(down.ints[1], 1);
  hc.mouseButton(2, false);
});

test('click counting on the virtual clock: time and distance limits, third click, releases', () => {
  freshWorld();
  const press = (x, y) => posted(() => hc.mouseButton(0, true, x, y))[0].ints[1];
  const release = () => posted(() => hc.mouseButton(0, false))[0];

  assert.equal(press(100, 100), 1);
  assert.equal(release().ints[1], 1);
  sim.advanceClock(0.4);
  assert.equal(press(103, 100), 2, '0.4 s and 3 points apart');
  const up = release();
  assert.equal(up.type, 2);
  assert.equal(up.ints[1], 2, 'a release carries its press state');
  assert.equal(up.doubles[2], undefined, 'no pressure on release');
  sim.advanceClock(0.3);
  assert.equal(press(103, 100), 2, 'no state 3: a third quick press is 2 again');
  release();
  sim.advanceClock(0.6);
  assert.equal(press(103, 100), 1, '0.6 s later');
  release();
  sim.advanceClock(0.1);
  assert.equal(press(109, 100), 1, '6 points away');
  release();
  sim.advanceClock(0.5);
  assert.equal(press(112, 104), 2, 'exactly 0.5 s and 5 points still count');
  release();
});

test('tracked press fields, marker, source and held state', () => {
  freshWorld();
  const [down] = posted(() => hc.mouseButton(1, true, 50, 60));
  assert.deepEqual([down.type, down.button, down.x, down.y], [3, 1, 50, 60]);
  assert.deepEqual(down.ints, { 1: 1, 3: 1, 42: MARKER });
  assert.deepEqual(down.doubles, { 2: 1 });
  assert.ok(down.source, 'created from the shared source');
  assert.equal(down.source.stateId, 1);
  assert.equal(down.source.suppressionInterval, 0);
  assert.equal(down.tap, 0);
  const [drag] = posted(() => hc.mouseMoveAbs(10, 10));
  assert.deepEqual([drag.type, drag.ints[1], drag.doubles[2], drag.ints[3]], [7, 1, 1, 1]);
  assert.equal(drag.source.id, down.source.id, 'one shared source');
  hc.mouseButton(1, false);
  const [move] = posted(() => hc.mouseMoveAbs(11, 10));
  assert.equal(move.type, 5);
  assert.equal(move.ints[1], undefined);
  assert.equal(move.doubles[2], undefined);
});

test('button argument: out of range or unreadable acts on button 0; fractions truncate', () => {
  freshWorld();
  const cases = [[7, 1, 0], ['2', 1, 0], [-1, 1, 0], [NaN, 1, 0], [{}, 1, 0], [4.9, 25, 4], [3, 25, 3], [1, 3, 1]];
  for (const [button, type, number] of cases) {
    sim.advanceClock(1);
    const [e] = posted(() => hc.mouseButton(button, true, 5, 5));
    assert.equal(e.type, type, `button ${String(button)}`);
    assert.equal(e.ints[3], number, `button ${String(button)}`);
    hc.mouseButton(number, false);
  }
  // The down flag: booleans, numbers (non-zero), anything else false.
  for (const [flag, type] of [[true, 1], [1, 1], [-2, 1], [0, 2], ['yes', 2], [null, 2]]) {
    const [e] = posted(() => hc.mouseButton(0, flag));
    assert.equal(e.type, type, `down ${String(flag)}`);
  }
  hc.mouseButton(0, false);
});

test('position of mouseButton: given, last known, NaN ignored; fewer than 2 arguments does nothing', () => {
  freshWorld();
  hc.warpCursor(30, 40);
  assert.deepEqual(posted(() => hc.mouseButton(0)), []);
  assert.deepEqual(posted(() => hc.mouseButton()), []);
  let [e] = posted(() => hc.mouseButton(0, true));
  assert.deepEqual([e.x, e.y], [30, 40], 'no coordinates: the last point');
  [e] = posted(() => hc.mouseButton(0, false, NaN, 99));
  assert.deepEqual([e.x, e.y], [30, 40], 'a NaN coordinate leaves the last point');
  [e] = posted(() => hc.mouseButton(0, false, 'a', 99));
  assert.deepEqual([e.x, e.y], [30, 40], 'an unreadable coordinate reads as NaN');
  [e] = posted(() => hc.mouseButton(0, false, 70, 80, 'extra'));
  assert.deepEqual([e.x, e.y], [70, 80]);
  assert.deepEqual(sim.cursor().x, 70, 'posted mouse events move the cursor');
});

test('drag type by held buttons and its precedence', () => {
  freshWorld();
  const moveType = () => {
    const [e] = posted(() => hc.mouseMoveAbs(20, 20));
    return [e.type, e.ints[3]];
  };
  hc.mouseButton(1, true, 0, 0);
  hc.mouseButton(0, true, 0, 0);
  assert.deepEqual(moveType(), [6, 0], 'buttons 0 and 1: button 0 wins');
  hc.mouseButton(0, false);
  assert.deepEqual(moveType(), [7, 1]);
  hc.mouseButton(1, false);
  hc.mouseButton(4, true);
  hc.mouseButton(3, true);
  assert.deepEqual(moveType(), [27, 3], 'other buttons: the lowest held');
  hc.mouseButton(3, false);
  assert.deepEqual(moveType(), [27, 4]);
  hc.mouseButton(4, false);
  assert.deepEqual(moveType(), [5, 0]);
});

test('a press whose event cannot be created keeps its click state but does not hold the button', () => {
  freshWorld();
  hc.mouseButton(0, true, 300, 300);
  hc.mouseButton(0, false);
  sim.advanceClock(0.2);
  sim.setFailure('CGEventCreateMouseEvent', 1);
  assert.deepEqual(posted(() => hc.mouseButton(0, true, 300, 300)), []);
  const [move] = posted(() => hc.mouseMoveAbs(301, 300));
  assert.equal(move.type, 5, 'button not held');
  sim.advanceClock(0.2);
  const [e] = posted(() => hc.mouseButton(0, true, 300, 300));
  assert.equal(e.ints[1], 2, 'the failed press still counted as the previous press');
  hc.mouseButton(0, false);
});

test('mouseMoveAbs reports motion from the last point, or as given', () => {
  freshWorld();
  hc.resetMouseDelta();
  const motion = (...args) => {
    const [e] = posted(() => hc.mouseMoveAbs(...args));
    return [e.x, e.y, e.ints[4], e.ints[5]];
  };
  assert.deepEqual(motion(100, 100), [100, 100, 0, 0], 'no valid last point');
  assert.deepEqual(motion(103, 104), [103, 104, 3, 4]);
  assert.deepEqual(motion(103, 104, 7, -2), [103, 104, 7, -2]);
  assert.deepEqual(motion(110, 100, NaN, 5), [110, 100, 7, -4], 'one non-finite replaces both');
  assert.deepEqual(motion(110, 100, 1), [110, 100, 0, 0], 'dx, dy are read only with 4 arguments');
  hc.resetMouseDelta();
  assert.deepEqual(motion(5, 5), [5, 5, 0, 0], 'resetMouseDelta invalidates the last point');
  assert.deepEqual(posted(() => hc.mouseMoveAbs(1)), [], 'fewer than 2 arguments');
  assert.deepEqual(motion('x', null), [0, 0, -5, -5], 'unreadable coordinates read as 0');
});

test('sub-point motion is carried across calls in both directions', () => {
  freshWorld();
  hc.resetMouseDelta();
  sim.setCursor(200, 200);
  const xs = [0.4, 0.4, 0.4].map((dx) => posted(() => hc.mouseMoveRel(dx, 0))[0].ints[4]);
  assert.deepEqual(xs, [0, 0, 1]);
  hc.resetMouseDelta();
  const negative = [-0.4, -0.4, -0.4].map((dx) => posted(() => hc.mouseMoveRel(dx, 0))[0].ints[4]);
  assert.deepEqual(negative, [0, 0, -1]);
  // The carried remainder is cleared by warpCursor and by every mouseButton call.
  hc.resetMouseDelta();
  hc.mouseMoveRel(0.9, 0);
  hc.warpCursor(200, 200);
  assert.equal(posted(() => hc.mouseMoveRel(0.9, 0))[0].ints[4], 0);
  hc.mouseButton(0, false);
  assert.equal(posted(() => hc.mouseMoveRel(0.9, 0))[0].ints[4], 0);
  assert.equal(posted(() => hc.mouseMoveRel(0.2, 0))[0].ints[4], 1);
  // Huge and infinite motion never escapes the field's range or poisons the carry.
  const [huge] = posted(() => hc.mouseMoveRel(1e300, -Infinity));
  assert.ok(Number.isFinite(huge.ints[4]));
  assert.equal(huge.ints[5], 0);
  assert.equal(posted(() => hc.mouseMoveRel(0, 0))[0].ints[4], 0);
});

test('mouseMoveRel targets the cursor plus the motion, clamped only with four finite bounds', () => {
  freshWorld();
  const move = (...args) => {
    sim.setCursor(80, 40);
    const [e] = posted(() => hc.mouseMoveRel(...args));
    return [e.x, e.y, e.ints[4], e.ints[5]];
  };
  hc.resetMouseDelta();
  assert.deepEqual(move(50, 0, 0, 0, 100, 100), [100, 40, 50, 0], 'clamped position, requested motion');
  assert.deepEqual(move(-200, 300, 0, 0, 100, 100), [0, 100, -200, 300]);
  assert.deepEqual(move(50, 300, 200, 0, 100, 100), [130, 100, 50, 300], 'min > max on X: only Y clamped');
  assert.deepEqual(move(50, 300, 0, 0, NaN, 100), [130, 340, 50, 300], 'a NaN bound: no clamping');
  assert.deepEqual(move(50, 300, 0, 0, 100), [130, 340, 50, 300], 'fewer than 6 arguments: no clamping');
  assert.deepEqual(move(Infinity, 5, 0, 0, 100, 100), [80, 45, 0, 5], 'a non-finite motion moves by 0');
  assert.deepEqual(posted(() => hc.mouseMoveRel(5)), []);
});

test('warpCursor moves the cursor without an event and becomes the last point', () => {
  freshWorld();
  const before = sim.cursor().warps;
  assert.deepEqual(posted(() => hc.warpCursor(12.5, 7)), []);
  const c = sim.cursor();
  assert.deepEqual([c.x, c.y, c.associated, c.warps], [12.5, 7, true, before + 1]);
  const [e] = posted(() => hc.mouseMoveAbs(15.5, 11));
  assert.deepEqual([e.ints[4], e.ints[5]], [3, 4]);
  assert.deepEqual(posted(() => hc.warpCursor(1)), []);
  assert.equal(sim.cursor().warps, before + 1, 'fewer than 2 arguments does nothing');
});

test('wheel rounds halves away from zero, skips zero, and uses the last point', () => {
  freshWorld();
  hc.warpCursor(33, 44);
  const cases = [
    [[0.4, -0.4], null],
    [[0.5, 0], { wheels: [0, 1], units: 'line' }],
    [[0, -2.5], { wheels: [-3, 0], units: 'line' }],
    [[3, 5], { wheels: [5, 3], units: 'line' }],
    [[-1.5, 2.49, true], { wheels: [2, -2], units: 'pixel' }],
    [[1, 1, 0], { wheels: [1, 1], units: 'line' }],
    [[NaN, 'x'], null],
    [[1e20, 0], { wheels: [0, 2147483647], units: 'line' }],
  ];
  for (const [args, expected] of cases) {
    const events = posted(() => hc.wheel(...args));
    if (!expected) {
      assert.deepEqual(events, [], `wheel(${args})`);
      continue;
    }
    const [e] = events;
    assert.equal(e.type, 22);
    assert.deepEqual(e.scroll, { units: expected.units, wheelCount: 2, wheels: expected.wheels }, `wheel(${args})`);
    assert.deepEqual([e.x, e.y, e.ints[42]], [33, 44, MARKER]);
  }
  assert.deepEqual(posted(() => hc.wheel(5)), []);
});

test('left-button helpers: fields, sources, positions and click states', () => {
  freshWorld();
  sim.setCursor(10, 20);
  const [down, up] = posted(() => hc.click(5, 6));
  assert.deepEqual([down.type, up.type, down.x, down.y], [1, 2, 5, 6]);
  assert.deepEqual([down.ints, down.doubles, down.source, up.ints], [{}, {}, null, {}], 'click sets no field');

  sim.setCursor(10, 20);
  assert.deepEqual(posted(() => hc.clickCurrent()).map((e) => [e.type, e.x, e.y]), [[1, 10, 20], [2, 10, 20]]);
  const [moved] = posted(() => hc.moveBy(3, -4));
  assert.deepEqual([moved.type, moved.x, moved.y, moved.source], [5, 13, 16, null]);

  const second = posted(() => hc.doubleClickSecond());
  assert.deepEqual(second.map((e) => [e.type, e.x, e.y, e.ints[1], e.ints[3]]), [[1, 0, 0, 2, 0], [2, 0, 0, 2, 0]],
    'no arguments: at (0, 0), not at the cursor');
  assert.equal(second[0].doubles[2], 1);
  assert.equal(second[1].doubles[2], undefined);
  assert.equal(second[0].ints[42], undefined, 'no injection marker');

  sim.setCursor(10, 20);
  const table = [
    [() => hc.mouseDown(1, 2), 1, 1, 2, 1],
    [() => hc.mouseUp(1, 2), 2, 1, 2, undefined],
    [() => hc.moveTo(3, 4), 5, 3, 4, undefined],
    [() => hc.mouseDrag(3, 4), 6, 3, 4, 1],
    [() => hc.mouseDrag(3), 6, 0, 0, 1],
    [() => hc.mouseDownCurrent(), 1, 10, 20, 1],
    [() => hc.mouseUpCurrent(), 2, 10, 20, undefined],
    [() => hc.mouseDragBy(2, 3), 6, 12, 23, 1],
    [() => hc.mouseDragBy(2), 6, 10, 20, 1],  // dx, dy only with 2 arguments
    [() => hc.doubleClickSecondCurrent(), 1, 10, 20, 1],
  ];
  for (const [fn, type, x, y, pressure] of table) {
    sim.setCursor(10, 20);  // posted mouse events move the cursor
    const [e] = posted(fn);
    assert.deepEqual([e.type, e.x, e.y, e.doubles[2]], [type, x, y, pressure], fn.toString());
    assert.ok(e.source, 'from the shared source');
    assert.equal(e.ints[3], 0);
  }
});

test('the shared source: created once with no suppression, retried after a failed creation', () => {
  // A fresh process: the add-on has not created its source yet.
  const { execFileSync } = require('node:child_process');
  const script = `
    const sim = require(${JSON.stringify(require.resolve('../helpers/sim'))});
    const hc = sim.loadAddon('host_control');
    sim.setFailure('CGEventSourceCreate', 1);
    hc.keyDown(0); hc.keyDown(1); hc.keyDown(2);
    console.log(JSON.stringify(sim.events().map((e) => e.source)));`;
  const sources = JSON.parse(execFileSync(process.execPath, ['-e', script], { env: process.env }).toString());
  assert.equal(sources[0], null, 'created without a source while creation fails');
  assert.ok(sources[1] && sources[2]);
  assert.equal(sources[1].id, sources[2].id, 'then one source for good');
  assert.equal(sources[1].suppressionInterval, 0);
});
