'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { sim, hc, posted, freshWorld } = require('./fixture');

test('scroll functions: units, wheel counts, horizontal sign, sources, no marker', () => {
  freshWorld();
  sim.setCursor(70, 80);
  const cases = [
    [() => hc.scroll(1, 2, 7), [1, 2], { units: 'pixel', wheelCount: 1, wheels: [7] }, false],
    [() => hc.scroll(1, 2, 7.9), [1, 2], { units: 'pixel', wheelCount: 1, wheels: [7] }, false],
    [() => hc.scroll(1, 2, 2 ** 32 + 5), [1, 2], { units: 'pixel', wheelCount: 1, wheels: [5] }, false],
    [() => hc.scrollCurrent(3, 5), [70, 80], { units: 'pixel', wheelCount: 2, wheels: [5, -3] }, false],
    [() => hc.scrollCurrent(-2147483648, 0), [70, 80], { units: 'pixel', wheelCount: 2, wheels: [0, 2147483647] }, false],
    [() => hc.scrollAt(9, 8, 3, 5), [9, 8], { units: 'pixel', wheelCount: 2, wheels: [5, -3] }, true],
    [() => hc.scrollAt(9, 8, 3), [0, 0], { units: 'pixel', wheelCount: 2, wheels: [0, 0] }, true],
  ];
  for (const [fn, [x, y], scroll, sourced] of cases) {
    const [e] = posted(fn);
    assert.equal(e.type, 22);
    assert.deepEqual([e.x, e.y], [x, y], fn.toString());
    assert.deepEqual(e.scroll, scroll, fn.toString());
    assert.equal(e.ints[42], undefined);
    assert.equal(e.source !== null, sourced, fn.toString());
    assert.equal(e.tap, 0);
  }
  // wheel of the tracked set puts +dx into wheel 2.
  assert.deepEqual(posted(() => hc.wheel(3, 5))[0].scroll.wheels, [5, 3]);
  sim.setFailure('CGEventCreateScrollWheelEvent', 3);
  assert.deepEqual(posted(() => { hc.scroll(1, 1, 1); hc.scrollCurrent(1, 1); hc.scrollAt(1, 1, 1, 1); }), []);
});

const gesture = (e) => ({ phase: e.ints[132], magnification: e.doubles[113], x: e.x, y: e.y, tap: e.tap, type: e.type });

test('pinch begins at the cursor, then only changes; magnification is delta / 500 as a float', () => {
  freshWorld();
  hc.pinchEnd();
  sim.setCursor(300, 200);
  const first = posted(() => hc.pinch(1, 2, 50)).map(gesture);
  assert.deepEqual(first, [
    { phase: 1, magnification: 0, x: 300, y: 200, tap: 1, type: 29 },
    { phase: 2, magnification: Math.fround(0.1), x: 300, y: 200, tap: 1, type: 29 },
  ]);
  sim.setCursor(10, 10);
  const second = posted(() => hc.pinch(0, 0, -250)).map(gesture);
  assert.deepEqual(second, [{ phase: 2, magnification: -0.5, x: 300, y: 200, tap: 1, type: 29 }]);
  assert.deepEqual(posted(() => hc.pinchEnd(5, 5)).map(gesture), [{ phase: 4, magnification: 0, x: 300, y: 200, tap: 1, type: 29 }]);
  assert.deepEqual(posted(() => hc.pinchEnd()), [], 'no active gesture: nothing');
});

test('pinchAt keeps the gesture where it began; pinchStartAt ends an active gesture first', () => {
  freshWorld();
  hc.pinchEnd();
  const a = posted(() => hc.pinchAt(10, 10, 5)).map(gesture);
  assert.deepEqual(a.map((g) => [g.phase, g.x, g.y]), [[1, 10, 10], [2, 10, 10]]);
  const b = posted(() => hc.pinchAt(500, 500, 5)).map(gesture);
  assert.deepEqual(b.map((g) => [g.phase, g.x, g.y]), [[2, 10, 10]]);
  const c = posted(() => hc.pinchStartAt(40, 50)).map(gesture);
  assert.deepEqual(c.map((g) => [g.phase, g.x, g.y]), [[4, 10, 10], [1, 40, 50]]);
  hc.pinchEnd();
  const d = posted(() => hc.pinchAt(7, 7)).map(gesture);
  assert.deepEqual(d.map((g) => [g.phase, g.x, g.y, g.magnification]), [[1, 0, 0, 0], [2, 0, 0, 0]],
    'fewer than 3 arguments: all 0');
  hc.pinchEnd();
  sim.setCursor(8, 9);
  assert.deepEqual(posted(() => hc.pinchStart()).map((e) => [e.ints[132], e.x, e.y]), [[1, 8, 9]]);
  hc.pinchEnd();
});

test('the gesture record: exactly 260 bytes after the serialisation, byte for byte', () => {
  freshWorld();
  hc.pinchEnd();
  const [, change] = posted(() => hc.pinchAt(0, 0, 500));
  const r = Buffer.from(change.record, 'hex');
  assert.equal(r.length, 260);
  const t = r.readBigUInt64LE(4);
  assert.equal(Number(t), change.timestamp, 'the event carries the record timestamp');
  assert.equal(r.subarray(0, 4).toString('hex'), '00c0106d');
  assert.equal(r.readBigUInt64LE(28 + 8), t);
  assert.equal(r.readBigUInt64LE(124 + 8), t);
  const props = r.subarray(196);
  assert.equal(props.toString('hex'),
    '0001406e00000008' + '0001406f00000000' + '0001407000000000' + '0001408400000002' +
    '0001408500000000' + '0001c0713f800000' + '0001c08b00000000' + '0001c08c00000000',
    'magnification 1.0 as 3F 80 00 00, phase 2');
  const [end] = posted(() => hc.pinchEnd());
  assert.equal(Buffer.from(end.record, 'hex').subarray(196 + 24, 196 + 32).toString('hex'), '0001408400000004');
  // Timestamps are nanoseconds of mach time: they follow the virtual clock.
  sim.advanceClock(1.5);
  const [later] = posted(() => hc.pinchAt(0, 0, 1));
  assert.ok(later.timestamp - end.timestamp >= 1.5e9 - 100);
  hc.pinchEnd();
});

test('a gesture that cannot be built is skipped but the gesture state still changes', () => {
  freshWorld();
  hc.pinchEnd();
  for (const op of ['CGEventCreate', 'CGEventCreateData', 'CGEventCreateData.short', 'CFDataCreateMutableCopy', 'CGEventCreateFromData']) {
    const live = JSON.stringify(sim.liveObjects());
    sim.setFailure(op, 1);
    // pinch reads the cursor through an empty event first; let that one through.
    const events = op === 'CGEventCreate' ? posted(() => hc.pinchStartAt(1, 1)) : posted(() => hc.pinchAt(1, 1, 50));
    assert.ok(events.every((e) => e.ints[132] !== 1), `${op}: no begin event`);
    assert.deepEqual(posted(() => hc.pinchAt(9, 9, 50)).map((e) => [e.ints[132], e.x]), [[2, 1]], `${op}: already active`);
    hc.pinchEnd();
    assert.equal(JSON.stringify(sim.liveObjects()), live, `${op}: nothing leaked`);
  }
});

const summary = (e) => {
  const s = { type: e.type, x: e.x, y: e.y };
  if (e.type === 24) s.enter = e.ints[38];
  return s;
};

test('pen tip: proximity on first contact, tablet fields, clamping, contact state', () => {
  freshWorld();
  hc.penReset();
  const stroke = posted(() => {
    hc.penPoint(10, 20, 1, 1.7, 120, -45, 33, 1000, 2000, 1);
    hc.penPoint(11, 21, 2, 0.5, 45, 0, 0, 1001, 2001, 1);
    hc.penPoint(12, 22, 3, 0, 0, 0, 0, 1002, 2002, 0);
  });
  assert.deepEqual(stroke.map(summary), [
    { type: 24, x: 10, y: 20, enter: 1 }, { type: 1, x: 10, y: 20 }, { type: 6, x: 11, y: 21 }, { type: 2, x: 12, y: 22 }]);
  const prox = stroke[0];
  assert.deepEqual(prox.ints, { 28: 1, 29: 1, 30: 0, 31: 1, 32: 0, 33: 0, 34: 1, 35: 1, 36: 0x25c7, 37: 1, 38: 1 });
  const down = stroke[1];
  assert.deepEqual(down.ints, { 1: 1, 7: 1, 15: 1000, 16: 2000, 17: 0, 18: 1, 24: 1 });
  assert.deepEqual(down.doubles, { 2: 1, 19: 1, 20: 1, 21: -0.5, 22: 33, 23: 0 }, 'pressure 1.7 → 1, tilt 120 → 1, −45 → −0.5');
  assert.equal(stroke[2].ints[1], undefined, 'drags carry no click state');
  assert.equal(down.source, null);
  // Hovering out of proximity: a tablet move without entering proximity first.
  hc.penProximity(0, 0, false, false);
  assert.deepEqual(posted(() => hc.penPoint(5, 5, 0, 0, 0, 0, 0, 0, 0, 0)).map(summary), [{ type: 5, x: 5, y: 5 }]);
});

test('pen barrel button: left up, proximity leave and right down, then right up and enter', () => {
  freshWorld();
  hc.penReset();
  hc.penPoint(10, 10, 1, 0.5, 0, 0, 0, 7, 8, 1);
  const press = posted(() => hc.penPoint(11, 11, 2, 0.5, 10, 10, 5, 7, 8, 2));
  assert.deepEqual(press.map(summary), [{ type: 2, x: 11, y: 11 }, { type: 24, x: 11, y: 11, enter: 0 }, { type: 3, x: 11, y: 11 }]);
  assert.deepEqual([press[0].ints[18], press[0].doubles[19], press[0].ints[15]], [0, 0, 7], 'tip up: buttons 0, pressure 0');
  assert.deepEqual([press[2].button, press[2].ints], [1, { 1: 1 }], 'barrel events carry no tablet fields');
  assert.deepEqual(posted(() => hc.penPoint(12, 12, 2, 0.5, 0, 0, 0, 0, 0, 2)).map(summary), [{ type: 7, x: 12, y: 12 }]);
  assert.deepEqual(posted(() => hc.penPoint(13, 13, 0, 0, 0, 0, 0, 0, 0, 0)).map(summary),
    [{ type: 4, x: 13, y: 13 }, { type: 24, x: 13, y: 13, enter: 1 }]);
  // Contact is over: a hover move needs no proximity.
  assert.deepEqual(posted(() => hc.penPoint(14, 14, 0, 0, 0, 0, 0, 0, 0, 0)).map(summary), [{ type: 5, x: 14, y: 14 }]);
  hc.penReset();
});

test('penReset ends exactly what is active, at the cursor', () => {
  freshWorld();
  hc.penReset();
  assert.deepEqual(posted(() => hc.penReset()), [], 'nothing active');
  hc.penPoint(1, 1, 0, 0, 0, 0, 0, 0, 0, 2);  // barrel only
  sim.setCursor(50, 60);
  assert.deepEqual(posted(() => hc.penReset()).map(summary), [{ type: 4, x: 50, y: 60 }]);
  hc.penPoint(1, 1, 1, 0.3, 0, 0, 0, 5, 5, 1);  // proximity and contact
  sim.setCursor(50, 60);
  const reset = posted(() => hc.penReset());
  assert.deepEqual(reset.map(summary), [{ type: 2, x: 50, y: 60 }, { type: 24, x: 50, y: 60, enter: 0 }]);
  assert.deepEqual([reset[0].ints[15], reset[0].ints[18], reset[0].doubles[19], reset[0].ints[1]], [0, 0, 0, 1]);
  assert.deepEqual(posted(() => hc.penReset()), []);
});

test('penProximity: argument rules, position, and making a process frontmost', () => {
  freshWorld();
  assert.equal(hc.penProximity(1, 2, true), undefined);
  assert.equal(hc.penProximity(), undefined);
  sim.setCursor(40, 41);
  let events = posted(() => assert.equal(hc.penProximity('1', 2, true, true), true));
  assert.deepEqual([events[0].x, events[0].y, events[0].ints[37], events[0].ints[38]], [40, 41, 3, 1],
    'non-number position: the cursor; eraser pointer type 3');
  events = posted(() => assert.equal(hc.penProximity(5, 6, 1, 'yes'), true));
  assert.deepEqual([events[0].x, events[0].ints[37], events[0].ints[38]], [5, 1, 0], 'entering and eraser are booleans only');

  events = posted(() => assert.equal(hc.penProximity(5, 6, true, false, 430), true));
  assert.equal(events.length, 1);
  assert.equal(sim.frontmostPid(), 430);
  for (const [pid, op] of [[99999, null], [1, null], [210, 'AXUIElementCreateApplication'], [210, 'AXUIElementSetAttributeValue']]) {
    if (op) sim.setFailure(op, 1);
    events = posted(() => assert.equal(hc.penProximity(5, 6, true, false, pid), false, `pid ${pid} ${op}`));
    assert.deepEqual(events, [], 'nothing posted');
  }
  assert.equal(sim.frontmostPid(), 430);
  // Leaving never activates anything.
  assert.equal(hc.penProximity(5, 6, false, false, 99999), true);
  assert.equal(sim.liveObjects().AXUIElement, undefined, 'every accessibility element released');
});
