'use strict';
// Media keys, the frontmost application, focusing the window under a point and window bounds.
const test = require('node:test');
const assert = require('node:assert/strict');
const { sim, hc, posted } = require('./fixture');

test('mediaKey: every key type posts its key down and key up as system-defined events', () => {
  sim.reset();
  for (let key = 0; key <= 31; key++) {
    const events = posted(() => assert.equal(hc.mediaKey(key), undefined));
    assert.equal(events.length, 2, `key ${key}`);
    const [down, up] = events;
    for (const [e, state] of [[down, 0xA00], [up, 0xB00]]) {
      assert.equal(e.type, 14);
      assert.equal(e.tap, 0);
      assert.equal(e.kind, 'systemDefined');
      assert.equal(e.flags, state);
      assert.equal(e.x, 0);
      assert.equal(e.y, 0);
      assert.deepEqual(e.system, { subtype: 8, data1: key * 0x10000 + state, data2: -1 });
      assert.equal(e.ints['42'], undefined);  // no injection marker
    }
  }
});

test('mediaKey: argument reading and the RangeError before anything is posted', () => {
  sim.reset();
  const accepted = [[[], 0], [[undefined], 0], [['16'], 0], [[null], 0], [[NaN], 0], [[Infinity], 0],
    [[3.9], 3], [[-0.5], 0], [[2 ** 32 + 5], 5], [[31], 31], [[7, 'extra'], 7]];
  for (const [args, key] of accepted) {
    const events = posted(() => hc.mediaKey(...args));
    assert.equal(events.length, 2, JSON.stringify(args));
    assert.equal(events[0].system.data1 >> 16, key, JSON.stringify(args));
  }
  for (const bad of [32, -1, 2 ** 31 - 1, -(2 ** 31), 32.5, 2 ** 32 - 1]) {
    const events = posted(() => assert.throws(() => hc.mediaKey(bad),
      (e) => e instanceof RangeError && e.message === 'mediaKey: keyType out of range', String(bad)));
    assert.equal(events.length, 0);
  }
});

test('mediaKey: an event that cannot be made is skipped, the other still posted', () => {
  sim.reset();
  const live = JSON.stringify(sim.liveObjects());
  for (const op of ['NSEvent.otherEventWithType', 'NSEvent.CGEvent', 'CGEventCreate']) {
    const events = posted(() => sim.withFailure(op, 1, () => hc.mediaKey(0)));
    assert.equal(events.length, 1, op);
    assert.equal(events[0].flags, 0xB00, op);
  }
  assert.equal(JSON.stringify(sim.liveObjects()), live);
});

// A desktop of three applications: TextEdit's window in front of Finder's, a background agent's
// window on top of both, and the desktop behind.
const AGENT = 777;
function desktop() {
  sim.reset();
  sim.setProcesses([
    ...sim.processes(),
    { pid: AGENT, name: 'Agent', bundleIdentifier: 'com.example.agent', bundlePath: '/Library/Agent.app', activationPolicy: 2 },
  ]);
  sim.setWindows([
    { number: 90, ownerPid: AGENT, layer: 0, bounds: { x: 0, y: 0, width: 50, height: 50 } },
    { number: 41, ownerPid: 430, layer: 0, bounds: { x: 200, y: 120, width: 700, height: 500 } },
    { number: 37, ownerPid: 210, layer: 0, bounds: { x: 80, y: 80, width: 800, height: 480 } },
    { number: 2, ownerPid: 210, layer: -2147483624, bounds: { x: 0, y: 0, width: 1440, height: 900 }, desktop: true },
  ]);
}

const finder = { bundleId: 'com.apple.finder', name: 'Finder', path: '/System/Library/CoreServices/Finder.app' };
const textEdit = { bundleId: 'com.apple.TextEdit', name: 'TextEdit', path: '/System/Applications/TextEdit.app' };

test('frontmostApp: accessibility first, then the window list, then the workspace', () => {
  desktop();
  assert.deepEqual(hc.frontmostApp(), { ...finder, source: 'ax' });  // the focused app follows the frontmost
  sim.setFocusedApplication(430);
  assert.deepEqual(hc.frontmostApp(), { ...textEdit, source: 'ax' });
  assert.deepEqual(Object.keys(hc.frontmostApp()), ['bundleId', 'name', 'path', 'source']);
  // No focused application, one with no process, pid 0 or below, no trust: the window list,
  // skipping the background agent's window.
  for (const change of [() => sim.setFocusedApplication(null), () => sim.setFocusedApplication(4242),
    () => sim.setFocusedApplication(0), () => sim.setFocusedApplication(-1),
    () => { sim.setFocusedApplication(430); sim.setAccessibilityTrusted(false); },
    () => { sim.setFocusedApplication(); sim.setFailure('AXUIElementCreateSystemWide', -1); },
    () => sim.setFailure('AXUIElementCopyAttributeValue', -1)]) {
    desktop();
    change();
    assert.deepEqual(hc.frontmostApp(), { ...textEdit, source: 'window' });
    sim.clearFailures();
  }
  // Without a usable window: the workspace's frontmost application, or null without one.
  desktop();
  sim.setAccessibilityTrusted(false);
  sim.setWindows([]);
  assert.deepEqual(hc.frontmostApp(), { ...finder, source: 'workspace' });
  sim.setFailure('CGWindowListCopyWindowInfo', 1);
  sim.setWindows([{ number: 41, ownerPid: 430, layer: 0, bounds: { x: 0, y: 0, width: 9, height: 9 } }]);
  assert.deepEqual(hc.frontmostApp(), { ...finder, source: 'workspace' });
  sim.setWindows([]);
  sim.setFrontmostPid(0);
  assert.equal(hc.frontmostApp(), null);
});

test('frontmostApp: the window source skips windows by layer, alpha, owner and policy', () => {
  const skipped = [
    { layer: null }, { layer: 3 }, { layer: -1 }, { alpha: 0 }, { alpha: -0.5 }, { ownerPid: null },
    { ownerPid: 4242 }, { ownerPid: AGENT }, { onScreen: false }, { desktop: true },
  ];
  for (const change of skipped) {
    desktop();
    sim.setAccessibilityTrusted(false);
    sim.setWindows([
      { number: 50, ownerPid: 430, layer: 0, bounds: { x: 0, y: 0, width: 9, height: 9 }, ...change },
      { number: 37, ownerPid: 210, layer: 0, bounds: { x: 0, y: 0, width: 9, height: 9 } },
    ]);
    sim.setFrontmostPid(0);
    assert.deepEqual(hc.frontmostApp(), { ...finder, source: 'window' }, JSON.stringify(change));
  }
  for (const kept of [{ alpha: null }, { alpha: 0.01 }, { onScreen: null }, { bounds: 'missing' }]) {
    desktop();
    sim.setAccessibilityTrusted(false);
    sim.setWindows([{ number: 50, ownerPid: 430, layer: 0, bounds: { x: 0, y: 0, width: 9, height: 9 }, ...kept }]);
    assert.deepEqual(hc.frontmostApp(), { ...textEdit, source: 'window' }, JSON.stringify(kept));
  }
});

test('frontmostApp: missing texts are empty, long ones cut to 1023 bytes at a character boundary', () => {
  const long = 'é'.repeat(600);  // 1200 bytes
  sim.reset();
  sim.setProcesses([{ pid: 600, name: long, bundleIdentifier: 'a'.repeat(1030), bundlePath: '/' + '日'.repeat(400) }]);
  sim.setFrontmostPid(600);
  const app = hc.frontmostApp();
  assert.equal(app.source, 'ax');
  assert.equal(app.name, 'é'.repeat(511));  // 1022 bytes: the 512th é would straddle byte 1023
  assert.equal(app.bundleId, 'a'.repeat(1023));
  assert.equal(app.path, '/' + '日'.repeat(340));  // 1021 bytes
  assert.ok(!app.name.includes('\uFFFD') && !app.path.includes('\uFFFD'));
  sim.setProcesses([{ pid: 601 }]);
  sim.setFrontmostPid(601);
  assert.deepEqual(hc.frontmostApp(), { bundleId: '', name: '', path: '', source: 'ax' });
});

test('focusWindowAt: the top window of another process under the point is raised, made main and focused', () => {
  desktop();
  sim.setWindows([
    { number: 60, ownerPid: process.pid, layer: 0, bounds: { x: 0, y: 0, width: 2000, height: 2000 } },  // our own: skipped
    { number: 61, ownerPid: AGENT, layer: 3, bounds: { x: 0, y: 0, width: 2000, height: 2000 } },  // a floating panel: skipped
    { number: 62, ownerPid: 430, layer: 0, bounds: { x: 300, y: 300, width: 100, height: 100 } },
    { number: 63, ownerPid: 210, layer: 0, bounds: { x: 100, y: 100, width: 600, height: 600 } },
    { number: 64, ownerPid: 430, layer: 0, bounds: { x: 120, y: 120, width: 500, height: 500 } },
  ]);
  // Over TextEdit's small window (62), which is in front of Finder's (63): TextEdit comes forward,
  // and of its own windows the first containing the point in its window order is 62.
  assert.equal(hc.focusWindowAt(350, 350), true);
  assert.equal(sim.frontmostPid(), 430);
  let w = Object.fromEntries(sim.windows().map((x) => [x.number, x]));
  assert.equal(sim.windows()[0].number, 62);
  assert.deepEqual([w[62].raises, w[62].main, w[62].focused], [1, true, true]);
  assert.deepEqual([w[64].raises, w[64].main, w[64].focused], [0, false, false]);
  // Outside 62 but inside 63 and 64: Finder's 63 is the top window there.
  assert.equal(hc.focusWindowAt(150, 150), true);
  assert.equal(sim.frontmostPid(), 210);
  w = Object.fromEntries(sim.windows().map((x) => [x.number, x]));
  assert.deepEqual([w[63].raises, w[63].main, w[63].focused], [1, true, true]);
  assert.equal(w[62].main, true);  // main and focused are per application
});

test('focusWindowAt: with a pid, that process; its windows that do not answer are passed over', () => {
  desktop();
  sim.setWindows([
    { number: 70, ownerPid: 430, layer: 0, bounds: { x: 0, y: 0, width: 100, height: 100 }, axSize: false },
    { number: 71, ownerPid: 430, layer: 0, bounds: { x: 0, y: 0, width: 100, height: 100 }, axPosition: false },
    { number: 72, ownerPid: 430, layer: 0, bounds: { x: 0, y: 0, width: 100, height: 100 }, axListed: false },
    { number: 73, ownerPid: 430, layer: 0, bounds: { x: 0, y: 0, width: 0, height: 100 } },
    { number: 74, ownerPid: 430, layer: 0, bounds: { x: 0, y: 0, width: 100, height: 100 } },
  ]);
  assert.equal(hc.focusWindowAt(50, 50, 430), true);
  assert.deepEqual(sim.windows().filter((x) => x.raises).map((x) => x.number), [74]);
  // Nothing of the process contains the point: still true, nothing raised.
  desktop();
  assert.equal(hc.focusWindowAt(5000, 5000, 430), true);
  assert.equal(sim.frontmostPid(), 430);
  assert.deepEqual(sim.windows().filter((x) => x.raises), []);
});

test('focusWindowAt: false over the desktop, for bad arguments and when the process cannot come forward', () => {
  desktop();
  assert.equal(hc.focusWindowAt(1000, 800), false);  // only the desktop there
  assert.equal(hc.focusWindowAt(10, 10), true);  // the agent's window
  desktop();
  for (const args of [[], [1], ['10', 10], [10, null], [NaN, 10], [{}, {}]]) {
    assert.equal(hc.focusWindowAt(...args), false, JSON.stringify(args));
  }
  assert.equal(hc.focusWindowAt(150, 150, 101), false);  // loginwindow cannot be frontmost
  assert.equal(hc.focusWindowAt(150, 150, 4242), false);  // no such process
  sim.withFailure('AXUIElementCreateApplication', 1, () => assert.equal(hc.focusWindowAt(300, 300), false));
  sim.withFailure('AXUIElementSetAttributeValue', 1, () => assert.equal(hc.focusWindowAt(300, 300), false));
  sim.withFailure('CGWindowListCopyWindowInfo', 1, () => assert.equal(hc.focusWindowAt(300, 300), false));
  assert.deepEqual(sim.windows().filter((x) => x.raises), []);
  // The window list's rectangles that do not convert are passed over.
  sim.setWindows([
    { number: 80, ownerPid: 430, layer: 0, bounds: 'malformed', x: 0 },
    { number: 81, ownerPid: 430, layer: 0, bounds: 'missing' },
    { number: 82, ownerPid: null, layer: 0, bounds: { x: 0, y: 0, width: 50, height: 50 } },
    { number: 83, ownerPid: 210, layer: null, bounds: { x: 0, y: 0, width: 50, height: 50 } },
  ]);
  assert.equal(hc.focusWindowAt(10, 10), false);
});

test('focusWindowAt waits about 20 ms between bringing the process forward and raising its window', () => {
  desktop();
  const start = process.hrtime.bigint();
  hc.focusWindowAt(300, 300, 430);
  assert.ok(Number(process.hrtime.bigint() - start) >= 20e6);
});

test('getWindowBounds: number and string ids, and every rejected form', () => {
  desktop();
  sim.setWindows([
    { number: 123, ownerPid: 430, layer: 0, bounds: { x: -10.5, y: 20, width: 300, height: 200 } },
    { number: 4294967295, ownerPid: 210, layer: 0, bounds: { x: 0, y: 0, width: 1, height: 1 } },
    { number: 5, ownerPid: 430, layer: 0, bounds: { x: 0, y: 0, width: 10, height: 10 }, onScreen: false },
    { number: 6, ownerPid: 430, layer: 0, bounds: { x: 0, y: 0, width: 10, height: 10 }, onScreen: null },
    { number: 7, ownerPid: 430, layer: 0, bounds: 'malformed' },
    { number: 8, ownerPid: 0, layer: 0, bounds: { x: 0, y: 0, width: 10, height: 10 } },
    { number: 9, ownerPid: null, layer: 0, bounds: { x: 0, y: 0, width: 10, height: 10 } },
    { number: 10, ownerPid: 430, layer: 0, bounds: { x: 0, y: 0, width: 0, height: 10 } },
    { number: 11, ownerPid: 430, layer: 0, bounds: 'missing' },
  ]);
  const expected = { x: -10.5, y: 20, width: 300, height: 200, targetPid: 430, physical: false };
  for (const id of [123, '123', 123.9, '0000123']) assert.deepEqual(hc.getWindowBounds(id), expected, String(id));
  assert.deepEqual(Object.keys(hc.getWindowBounds(123)), ['x', 'y', 'width', 'height', 'targetPid', 'physical']);
  assert.equal(hc.getWindowBounds('4294967295').targetPid, 210);
  assert.equal(hc.getWindowBounds(4294967295).targetPid, 210);
  for (const id of [undefined, null, 0, -1, 0.5, NaN, Infinity, 2 ** 32, '', '12a', '0', ' 123', '+123', '123 ',
    '1e2', '4294967296', '9'.repeat(32), '1'.repeat(31), [123], { valueOf: () => 123 }, 123n, 5, 6, 7, 8, 9, 10, 11, 999]) {
    assert.equal(hc.getWindowBounds(id), null, typeof id === 'bigint' ? 'bigint' : JSON.stringify(id));
  }
  assert.equal(hc.getWindowBounds(), null);
  sim.withFailure('CGWindowListCopyWindowInfo', 1, () => assert.equal(hc.getWindowBounds(123), null));
});

test('the window and application functions release every platform object', () => {
  desktop();
  hc.frontmostApp();
  const live = JSON.stringify(sim.liveObjects());
  hc.frontmostApp();
  sim.setAccessibilityTrusted(false);
  hc.frontmostApp();
  sim.setAccessibilityTrusted(true);
  hc.focusWindowAt(300, 300);
  hc.focusWindowAt(10, 10, 430);
  hc.getWindowBounds(41);
  hc.getWindowBounds('37');
  hc.mediaKey(1);
  assert.equal(JSON.stringify(sim.liveObjects()), live);
});
