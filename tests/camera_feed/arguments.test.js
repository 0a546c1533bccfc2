'use strict';
// camera_feed with no camera present: every export answers without throwing, whatever it is
// given, and a feed that is not connected refuses frames without counting them.
const sim = require('../helpers/sim');
const test = require('node:test');
const assert = require('node:assert/strict');
const { hostileArgLists, hostileValues, label } = require('../helpers/hostile');

const feed = sim.loadAddon('camera_feed');

const names = ['connect', 'debugInfo', 'disconnect', 'getStats', 'isExtensionActive', 'pushFrame'];

test('exports the six functions with default attributes (read-only, not enumerable)', () => {
  assert.deepEqual(Object.getOwnPropertyNames(feed).sort(), names);
  for (const name of names) {
    const d = Object.getOwnPropertyDescriptor(feed, name);
    assert.equal(typeof d.value, 'function', name);
    assert.deepEqual([d.writable, d.enumerable, d.configurable], [false, false, false], name);
  }
});

test('with no camera: not active, connect fails, disconnect succeeds, debugInfo is empty', () => {
  assert.equal(feed.isExtensionActive(), false);
  assert.equal(feed.connect(), false);
  assert.equal(feed.disconnect(), true);
  assert.equal(feed.disconnect(), true);
  const text = feed.debugInfo();
  assert.equal(typeof text, 'string');
  assert.doesNotMatch(text, /\s/, 'compact JSON');
  assert.deepEqual(JSON.parse(text), { deviceFound: false, deviceID: 0, streams: '' });
});

test('getStats before any push is all zero', () => {
  assert.deepEqual(feed.getStats(), { pushed: 0, dropped: 0, avgConvertMs: 0 });
});

test('pushFrame before connect is false and changes no counter', () => {
  const frame = new Uint8Array(4 * 4 * 3 / 2);
  assert.equal(feed.pushFrame(frame, { width: 4, height: 4 }), false);
  assert.equal(feed.pushFrame(frame), false);
  assert.deepEqual(feed.getStats(), { pushed: 0, dropped: 0, avgConvertMs: 0 });
});

test('no export throws or crashes, whatever it is given', () => {
  const frame = new Uint8Array(16 * 16 * 3 / 2);
  for (const args of hostileArgLists(2)) {
    for (const name of names) {
      assert.doesNotThrow(() => feed[name](...args), `${name}(${label(args)})`);
    }
  }
  // Hostile values in every option field, and as the whole options object.
  for (const v of hostileValues) {
    for (const field of ['width', 'height', 'rotation', 'mirror', 'format', 'layout']) {
      assert.equal(feed.pushFrame(frame, { width: 16, height: 16, [field]: v }), false, label([field, v]));
    }
    assert.equal(feed.pushFrame(frame, { width: 16, height: 16, layout: [v, v, v] }), false, label([v]));
    assert.equal(feed.pushFrame(v, { width: 16, height: 16 }), false, label([v]));
  }
  assert.deepEqual(feed.getStats(), { pushed: 0, dropped: 0, avgConvertMs: 0 });
});
