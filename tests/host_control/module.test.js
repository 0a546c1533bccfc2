'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { sim, hc } = require('./fixture');
const { hostileArgLists, label } = require('../helpers/hostile');

const INJECTION_EXPORTS = [
  'click', 'clickCurrent', 'doubleClickSecond', 'doubleClickSecondCurrent', 'moveBy', 'mouseDown',
  'mouseDownCurrent', 'moveTo', 'mouseDrag', 'mouseDragBy', 'mouseUp', 'mouseUpCurrent', 'scroll',
  'scrollCurrent', 'scrollAt', 'pinch', 'pinchStart', 'pinchAt', 'pinchStartAt', 'pinchEnd',
  'penProximity', 'penPoint', 'penReset', 'keyDown', 'keyUp', 'typeText', 'mouseMoveAbs',
  'mouseMoveRel', 'resetMouseDelta', 'mouseButton', 'wheel', 'warpCursor',
];

// The add-on's export table in its order. Every export present is in its row's place.
const EXPORT_TABLE = [
  'clipboardChangeCount', 'readClipboardFiles', 'writeClipboardFiles', 'clearClipboardFiles', 'mediaKey',
  'frontmostApp', 'click', 'clickCurrent', 'doubleClickSecond', 'doubleClickSecondCurrent', 'moveBy',
  'mouseDown', 'mouseDownCurrent', 'moveTo', 'mouseDrag', 'mouseDragBy', 'mouseUp', 'mouseUpCurrent',
  'scroll', 'scrollCurrent', 'scrollAt', 'pinch', 'pinchStart', 'pinchAt', 'pinchStartAt', 'focusWindowAt',
  'pinchEnd', 'penProximity', 'penPoint', 'penReset', 'getWindowBounds', 'keyDown', 'keyUp', 'typeText',
  'mouseMoveAbs', 'mouseMoveRel', 'resetMouseDelta', 'mouseButton', 'wheel', 'warpCursor', 'startInputTap',
  'stopInputTap', 'setCursorVisible', 'cursorShape', 'cursorInfo', 'cursorSeed', 'setInputSuppressed',
  'setKeyboardCapture', 'setKeyboardSuppressed', 'displayIdentity', 'displayRecoverySnapshot',
  'restorePhysicalDisplayOutput', 'setPhysicalDisplaysEnabled', 'activeDisplayIds', 'cursorLocation',
  'declareUserActivity', 'displaysAsleep', 'configureDisplayLayout', 'displayModes', 'onlineDisplayIds',
  'displayInventorySnapshot', 'sessionScreenLocked', 'displayBounds', 'setDisplayMode', 'restoreDisplayMode',
];
const DESKTOP_EXPORTS = ['clipboardChangeCount', 'readClipboardFiles', 'writeClipboardFiles',
  'clearClipboardFiles', 'mediaKey', 'frontmostApp', 'focusWindowAt', 'getWindowBounds'];

test('module entry: exports in the order of the table, nothing outside it', () => {
  const keys = Object.keys(hc).filter((k) => k !== 'mouseSideButtons');
  assert.deepEqual(keys, EXPORT_TABLE.filter((k) => keys.includes(k)));
  for (const name of [...DESKTOP_EXPORTS, ...INJECTION_EXPORTS]) assert.ok(keys.includes(name), name);
});

test('module entry: the injection exports in table order, then mouseSideButtons', () => {
  const keys = Object.keys(hc);
  const injection = keys.filter((k) => INJECTION_EXPORTS.includes(k));
  assert.deepEqual(injection, INJECTION_EXPORTS);
  assert.equal(keys[keys.length - 1], 'mouseSideButtons');
  assert.equal(hc.mouseSideButtons, true);
  for (const name of keys.filter((k) => k !== 'mouseSideButtons')) {
    assert.equal(typeof hc[name], 'function', name);
    assert.equal(hc[name].name, name);
  }
  const symbols = execFileSync('nm', ['-D', '--defined-only', sim.addonPath('host_control')]).toString();
  assert.match(symbols, /\bnapi_register_module_v1\b/);
  assert.match(symbols, /\bnode_api_module_get_api_version_v1\b/);
});

test('loading posts nothing and creates nothing', () => {
  const script = `
    const sim = require(${JSON.stringify(require.resolve('../helpers/sim'))});
    const before = JSON.stringify(sim.liveObjects());
    require(sim.addonPath('host_control'));
    console.log(JSON.stringify([sim.totalEvents(), before === JSON.stringify(sim.liveObjects())]));`;
  assert.deepEqual(JSON.parse(execFileSync(process.execPath, ['-e', script], { env: process.env }).toString()), [0, true]);
});

test('hostile arguments to every injection export: nothing throws, nothing leaks', () => {
  sim.reset();
  sim.setClockManual(true);
  hc.keyDown(0);  // the shared source exists from here on
  const live = JSON.stringify(sim.liveObjects());
  for (const name of INJECTION_EXPORTS) {
    for (const args of hostileArgLists(10)) {
      let result;
      assert.doesNotThrow(() => { result = hc[name](...args); }, `${name}(${label(args)})`);
      if (name === 'penProximity') assert.ok(result === undefined || typeof result === 'boolean');
      else assert.equal(result, undefined, name);
    }
    // Called as a method of another object and with a foreign receiver.
    assert.doesNotThrow(() => hc[name].call({}, 1, 2, 3, 4));
    assert.doesNotThrow(() => Reflect.apply(hc[name], null, []));
  }
  for (let b = 0; b < 5; b++) hc.mouseButton(b, false);
  for (const code of [54, 55, 56, 57, 58, 59, 60, 61, 62, 63]) hc.keyUp(code);
  hc.pinchEnd();
  hc.penReset();
  assert.equal(JSON.stringify(sim.liveObjects()), live);
});

test('hostile arguments to the pasteboard, media-key, application and window exports', () => {
  sim.reset();
  hc.frontmostApp();
  const live = JSON.stringify(sim.liveObjects());
  const throwsOnly = { readClipboardFiles: null, writeClipboardFiles: 'CLIPBOARD_ERROR',
    clearClipboardFiles: 'CLIPBOARD_ERROR', mediaKey: 'RangeError' };
  for (const name of DESKTOP_EXPORTS) {
    for (const args of hostileArgLists(4)) {
      let result;
      try {
        result = hc[name](...args);
      } catch (e) {
        const kind = e.code === 'CLIPBOARD_ERROR' ? 'CLIPBOARD_ERROR' : e.name;
        assert.equal(kind, throwsOnly[name], `${name}(${label(args)}): ${e.message}`);
        continue;
      }
      if (name === 'clipboardChangeCount') assert.equal(typeof result, 'number');
      else if (name === 'readClipboardFiles') assert.ok(Array.isArray(result));
      else if (name === 'writeClipboardFiles') assert.equal(result, true);
      else if (name === 'clearClipboardFiles' || name === 'focusWindowAt') assert.equal(typeof result, 'boolean', name);
      else if (name === 'mediaKey') assert.equal(result, undefined);
      else assert.ok(result === null || typeof result === 'object', name);
    }
  }
  assert.equal(JSON.stringify(sim.liveObjects()), live);
});

test('every event creation failing at once: nothing is posted, nothing throws, nothing leaks', () => {
  sim.reset();
  hc.keyDown(0);
  const live = JSON.stringify(sim.liveObjects());
  const ops = ['CGEventCreate', 'CGEventCreateMouseEvent', 'CGEventCreateKeyboardEvent',
    'CGEventCreateScrollWheelEvent', 'CGEventCreateData', 'CGEventCreateFromData'];
  for (const op of ops) sim.setFailure(op, -1);
  const before = sim.totalEvents();
  hc.click(1, 1); hc.clickCurrent(); hc.moveBy(1, 1); hc.doubleClickSecond(1, 1); hc.mouseDown(1, 1);
  hc.mouseButton(0, true, 1, 1); hc.mouseMoveAbs(2, 2); hc.mouseMoveRel(1, 1); hc.mouseButton(0, false);
  hc.wheel(1, 1); hc.keyDown(56); hc.keyUp(56); hc.typeText('hello'); hc.scroll(1, 1, 1);
  hc.scrollCurrent(1, 1); hc.scrollAt(1, 1, 1, 1); hc.pinch(0, 0, 5); hc.pinchEnd();
  hc.penPoint(1, 1, 1, 1, 0, 0, 0, 0, 0, 0); hc.penPoint(1, 1, 1, 1, 0, 0, 0, 0, 0, 2); hc.penReset();
  assert.equal(hc.penProximity(1, 1, true, false), true);
  sim.clearFailures();
  assert.equal(sim.totalEvents(), before);
  assert.equal(JSON.stringify(sim.liveObjects()), live);
});

const DISPLAY_EXPORTS = [
  'displayIdentity', 'displayRecoverySnapshot', 'restorePhysicalDisplayOutput', 'setPhysicalDisplaysEnabled',
  'activeDisplayIds', 'cursorLocation', 'declareUserActivity', 'displaysAsleep', 'configureDisplayLayout',
  'displayModes', 'onlineDisplayIds', 'displayInventorySnapshot', 'sessionScreenLocked', 'displayBounds',
  'setDisplayMode', 'restoreDisplayMode',
];

test('module entry: the display exports in table order, after the input tap and cursor rows', () => {
  const keys = Object.keys(hc);
  assert.deepEqual(keys.filter((k) => DISPLAY_EXPORTS.includes(k)), DISPLAY_EXPORTS);
  assert.ok(keys.indexOf('setKeyboardSuppressed') < keys.indexOf('displayIdentity'));
  assert.ok(keys.indexOf('restoreDisplayMode') < keys.indexOf('mouseSideButtons'));
});

test('hostile arguments to every display export: only the layout TypeError, nothing switched or leaked', () => {
  sim.reset();
  sim.setDisplayWorld([{ id: 1, builtin: true }, { id: 2, x: 1440 }]);
  const world = JSON.stringify(sim.displayWorld());
  const live = JSON.stringify(sim.liveObjects());
  for (const name of DISPLAY_EXPORTS) {
    for (const args of hostileArgLists(6)) {
      try {
        hc[name](...args);
      } catch (e) {
        assert.equal(name, 'configureDisplayLayout', `${name}(${label(args)}) threw ${e}`);
        assert.ok(e instanceof TypeError && e.message === 'layout must be an array', `${name}(${label(args)}): ${e}`);
      }
    }
    // Called as a method of another object and with a foreign receiver.
    const first = name === 'configureDisplayLayout' ? [] : 1;
    assert.doesNotThrow(() => hc[name].call({}, first, 2, 3, 4));
    assert.doesNotThrow(() => Reflect.apply(hc[name], null, [first]));
  }
  // Array-shaped hostile input where the exports read elements and properties.
  for (const value of [[null], [undefined, 1], [{ id: Symbol('s') }], [new Proxy({}, { get() { throw new Error('trap'); } })]]) {
    assert.doesNotThrow(() => hc.configureDisplayLayout(value));
    assert.doesNotThrow(() => hc.setPhysicalDisplaysEnabled(false, value));
    assert.doesNotThrow(() => hc.restorePhysicalDisplayOutput(value[0]));
  }
  // Whatever the arguments did, restore anything saved and check nothing was switched off.
  hc.restoreDisplayMode(1);
  hc.restoreDisplayMode(2);
  assert.deepEqual(sim.shownDisplays(), [1, 2]);
  assert.equal(JSON.stringify(sim.liveObjects()), live);
  const after = JSON.parse(JSON.stringify(sim.displayWorld()));
  assert.deepEqual(after.map((d) => [d.id, d.width, d.height, d.enabled]), JSON.parse(world).map((d) => [d.id, d.width, d.height, d.enabled]));
  assert.equal(sim.skyLight().openNow, 0);
});
