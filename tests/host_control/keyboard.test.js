'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { sim, hc, MARKER, posted, freshWorld } = require('./fixture');

const keyEvent = (fn) => {
  const events = posted(fn);
  assert.equal(events.length, 1);
  return events[0];
};

test('modifier keys post flags-changed events and stay on every later key until released', () => {
  freshWorld();
  let e = keyEvent(() => hc.keyDown(56));
  assert.deepEqual([e.type, e.keyCode, e.flags, e.ints[42]], [12, 56, 0x20002, MARKER]);
  e = keyEvent(() => hc.keyDown(0));
  assert.deepEqual([e.type, e.keyCode, e.flags], [10, 0, 0x20000 | 0x02]);
  e = keyEvent(() => hc.keyDown(55, 15));
  assert.equal(e.flags, 0x20002 | 0x100008, 'the modifiers argument is not used for modifier keys');
  e = keyEvent(() => hc.keyUp(56));
  assert.deepEqual([e.type, e.flags], [12, 0x100008]);
  e = keyEvent(() => hc.keyUp(55));
  assert.equal(e.flags, 0);
  e = keyEvent(() => hc.keyDown(0, 9));
  assert.equal(e.flags, 0x20000 | 0x100000, 'modifiers 9: shift and command');
  e = keyEvent(() => hc.keyUp(0, 0x1f));
  assert.deepEqual([e.type, e.flags], [11, 0x1e0000], 'only the low 4 bits of the modifiers');
});

test('every modifier key code maps to its flag and device bit', () => {
  freshWorld();
  const rows = [[55, 0x100008], [54, 0x100010], [56, 0x20002], [60, 0x20004], [58, 0x80020],
    [61, 0x80040], [59, 0x40001], [62, 0x42000], [57, 0x10000], [63, 0x800000]];
  for (const [code, mask] of rows) {
    assert.equal(keyEvent(() => hc.keyDown(code)).flags, mask, `key ${code}`);
    assert.equal(keyEvent(() => hc.keyUp(code)).flags, 0, `key ${code} up`);
  }
});

test('extra flags of special keys', () => {
  freshWorld();
  const fn = [0x40, 0x4f, 0x50, 0x5a, 0x69, 0x6a, 0x6b, 0x71, 0x73, 0x74, 0x75, 0x77, 0x79];
  for (const code of fn) assert.equal(keyEvent(() => hc.keyDown(code)).flags, 0x800000, `key ${code}`);
  for (const code of [123, 124, 125, 126]) assert.equal(keyEvent(() => hc.keyDown(code)).flags, 0xa00000);
  for (const code of [122, 120, 99, 114, 53, 36]) assert.equal(keyEvent(() => hc.keyDown(code)).flags, 0, `key ${code}`);
  assert.equal(keyEvent(() => hc.keyDown(126, 2)).flags, 0xa40000);
});

test('key code and modifiers arguments: integers, truncated numbers, defaults', () => {
  freshWorld();
  const cases = [
    [[12.9], 12, 0], [['12'], 0, 0], [[65536 + 12], 12, 0], [[-1], 0xffff, 0], [[NaN, NaN], 0, 0],
    [[3, 1.9], 3, 0x20000], [[3, '9'], 3, 0], [[3, -1], 3, 0x1e0000],
  ];
  for (const [args, code, flags] of cases) {
    const e = keyEvent(() => hc.keyDown(...args));
    assert.deepEqual([e.keyCode, e.flags], [code, flags], `keyDown(${args})`);
  }
  assert.deepEqual(posted(() => hc.keyDown()), []);
  assert.deepEqual(posted(() => hc.keyUp()), []);
  // 54 + 65536 is not a modifier key: its low 16 bits type key 54 as a plain key.
  const wide = keyEvent(() => hc.keyDown(54 + 65536));
  assert.deepEqual([wide.type, wide.keyCode, wide.flags], [10, 54, 0]);
});

test('modifier flags change even when the key event cannot be created', () => {
  freshWorld();
  sim.setFailure('CGEventCreateKeyboardEvent', 1);
  assert.deepEqual(posted(() => hc.keyDown(56)), []);
  assert.equal(keyEvent(() => hc.keyDown(1)).flags, 0x20002);
  sim.setFailure('CGEventCreateKeyboardEvent', 1);
  assert.deepEqual(posted(() => hc.keyUp(56)), []);
  assert.equal(keyEvent(() => hc.keyDown(1)).flags, 0);
});

test('typeText sends chunks of 20 UTF-16 units as key down and up pairs', () => {
  freshWorld();
  const text = 'abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHI';  // 45 units
  const events = posted(() => hc.typeText(text));
  assert.equal(events.length, 6);
  assert.deepEqual(events.map((e) => e.type), [10, 11, 10, 11, 10, 11]);
  assert.deepEqual(events.map((e) => e.unicode.length), [20, 20, 20, 20, 5, 5]);
  assert.equal(events.filter((_, i) => i % 2 === 0).map((e) => e.unicode).join(''), text);
  for (const e of events) {
    assert.deepEqual([e.keyCode, e.flags, e.ints[42]], [0, 0, MARKER]);
    assert.ok(e.source);
  }
});

test('typeText never splits a surrogate pair', () => {
  freshWorld();
  const text = `${'a'.repeat(19)}😀${'b'.repeat(30)}`;  // 20th unit is the high half of the emoji
  const downs = posted(() => hc.typeText(text)).filter((e) => e.type === 10).map((e) => e.unicode);
  assert.deepEqual(downs.map((u) => u.length), [19, 20, 12]);
  assert.equal(downs.join(''), text);
  assert.equal(downs[1].slice(0, 2), '😀');
  // A lone high surrogate at the very end of 20 units goes as is.
  const lone = posted(() => hc.typeText(`${'c'.repeat(19)}\uD83D`)).map((e) => e.unicode);
  assert.deepEqual(lone, [`${'c'.repeat(19)}\uD83D`, `${'c'.repeat(19)}\uD83D`]);
  // NUL is just another unit.
  assert.deepEqual(posted(() => hc.typeText('a\0b')).map((e) => e.unicode), ['a\0b', 'a\0b']);
});

test('typeText with nothing to type posts nothing; a failing event skips only itself', () => {
  freshWorld();
  for (const args of [[], [''], [42], [null], [['a']], [{ toString: () => 'x' }]]) {
    assert.deepEqual(posted(() => hc.typeText(...args)), [], `typeText(${args})`);
  }
  sim.setFailure('CGEventCreateKeyboardEvent', 1);
  const events = posted(() => hc.typeText('x'.repeat(25)));
  assert.deepEqual(events.map((e) => [e.type, e.unicode.length]), [[11, 20], [10, 5], [11, 5]]);
});
