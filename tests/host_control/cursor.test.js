'use strict';
// Cursor visibility, shape and picture: balanced hiding per display, the shape table with its
// three ways of recognising a cursor, the seed cache, the picture as PNG read back by a real
// decoder, and every failure the picture can meet.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { sim, hc } = require('./fixture');
const { hostileArgLists, hostileValues, label } = require('../helpers/hostile');

const SHAPES = [
  ['IBeamCursor', 'text'], ['pointingHandCursor', 'pointer'], ['openHandCursor', 'grab'],
  ['closedHandCursor', 'grabbing'], ['resizeLeftRightCursor', 'ew-resize'], ['resizeUpDownCursor', 'ns-resize'],
  ['resizeLeftCursor', 'w-resize'], ['resizeRightCursor', 'e-resize'], ['resizeUpCursor', 'n-resize'],
  ['resizeDownCursor', 's-resize'], ['crosshairCursor', 'crosshair'], ['operationNotAllowedCursor', 'not-allowed'],
  ['dragCopyCursor', 'copy'], ['dragLinkCursor', 'alias'], ['contextualMenuCursor', 'context-menu'],
  ['disappearingItemCursor', 'no-drop'], ['IBeamCursorForVerticalLayout', 'vertical-text'],
  ['arrowCursor', 'default'], ['zoomInCursor', 'default'], ['zoomOutCursor', 'default'],
];
// Frame-resize position -> shape, for the cursors that resize in all directions.
const FRAME_RESIZE = [[2, 'ew-resize'], [8, 'ew-resize'], [1, 'ns-resize'], [4, 'ns-resize'],
  [3, 'nwse-resize'], [12, 'nwse-resize'], [9, 'nesw-resize'], [6, 'nesw-resize']];

function freshWorld() {
  hc.setCursorVisible(true);
  sim.reset();
}

// The picture as libpng reads it back.
function decodePng(base64) {
  const r = spawnSync(sim.programPath('png-probe'), { input: Buffer.from(base64, 'base64') });
  assert.equal(r.status, 0, 'png-probe could not read the picture');
  const out = JSON.parse(r.stdout.toString());
  return { width: out.width, height: out.height, rgba: Buffer.from(out.rgba, 'hex') };
}

function info() {
  const text = hc.cursorInfo();
  return text === '{}' || text === '' ? text : JSON.parse(text);
}

// The picture cursorInfo reports is exactly `expected` (a standard or custom picture).
function assertPicture(got, expected, message) {
  assert.deepEqual(Object.keys(got).sort(), ['custom', 'height', 'hotspotX', 'hotspotY', 'png', 'width'], message);
  assert.match(got.png, /^[A-Za-z0-9+/]+={0,2}$/, message);
  const png = decodePng(got.png);
  assert.deepEqual([png.width, png.height], [expected.width, expected.height], message);
  assert.deepEqual([got.width, got.height], [expected.width, expected.height], message);
  assert.deepEqual([got.hotspotX, got.hotspotY], [expected.hotSpotX, expected.hotSpotY], message);
  assert.ok(png.rgba.equals(Buffer.from(expected.rgba)), `${message}: pixels differ`);
}

function gradientPicture(width, height, hotSpotX, hotSpotY) {
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0; i < rgba.length; i++) rgba[i] = (i * 37 + (i >> 2)) & 0xff;
  return { width, height, rgba, hotSpotX, hotSpotY };
}

test('every standard cursor has its shape, whether handed over as itself, an equal object or a look-alike', () => {
  freshWorld();
  for (const match of ['same', 'equal', 'picture']) {
    for (const [standard, shape] of SHAPES) {
      sim.setSystemCursor({ standard, match });
      assert.equal(hc.cursorShape(), shape, `${standard} (${match})`);
    }
  }
});

test('frame-resize cursors have shapes from system 15.0.0 on and are "default" before', () => {
  for (const [version, known] of [[[15, 0, 0], true], [[15, 4, 1], true], [[16, 0, 0], true],
    [[14, 99, 99], false], [[14, 7, 2], false]]) {
    freshWorld();
    sim.setOSVersion(...version);
    for (const [position, shape] of FRAME_RESIZE) {
      for (const match of ['same', 'picture']) {
        sim.setSystemCursor({ frameResize: { position, directions: 3 }, match });
        assert.equal(hc.cursorShape(), known ? shape : 'default', `${version} position ${position} (${match})`);
      }
      // Only the cursors that resize in all directions are compared.
      for (const directions of [1, 2]) {
        sim.setSystemCursor({ frameResize: { position, directions } });
        assert.equal(hc.cursorShape(), 'default', `${version} position ${position} directions ${directions}`);
      }
    }
  }
  freshWorld();
});

test('no current system cursor, or none answered, is "default"', () => {
  freshWorld();
  sim.setSystemCursor(null);
  assert.equal(hc.cursorShape(), 'default');
  sim.setSystemCursor('IBeamCursor');
  sim.withFailure('NSCursor.currentSystemCursor', 1, () => assert.equal(hc.cursorShape(), 'default'));
});

test('the shape is evaluated once per cursor seed', () => {
  freshWorld();
  sim.setSystemCursor('IBeamCursor');
  const before = sim.cursorState().queries;
  assert.equal(hc.cursorShape(), 'text');
  assert.equal(hc.cursorShape(), 'text');
  assert.equal(hc.cursorShape(), 'text');
  assert.equal(sim.cursorState().queries, before + 1);
  // Even the same cursor set again is a change: it is looked at again.
  sim.setSystemCursor('IBeamCursor');
  assert.equal(hc.cursorShape(), 'text');
  assert.equal(sim.cursorState().queries, before + 2);
  sim.setSystemCursor('crosshairCursor');
  assert.equal(hc.cursorShape(), 'crosshair');
  assert.equal(sim.cursorState().queries, before + 3);
  // An autorelease pool around each evaluation, none left open.
  assert.equal(sim.cursorState().poolsOpen, 0);
});

test('cursorSeed is the system seed: a signed 32-bit number that changes with every cursor change', () => {
  freshWorld();
  const seen = new Set();
  for (const name of ['IBeamCursor', 'arrowCursor', 'IBeamCursor', null, 'crosshairCursor']) {
    sim.setSystemCursor(name);
    const seed = hc.cursorSeed();
    assert.equal(seed, sim.cursorState().seed);
    assert.equal(seed, seed | 0);
    assert.ok(!seen.has(seed), `seed ${seed} repeats`);
    seen.add(seed);
    assert.equal(hc.cursorSeed(), seed);
  }
  sim.reset();
  assert.ok(!seen.has(hc.cursorSeed()), 'a reset is a change too');
});

test('cursorInfo of the arrow: its picture and hot spot, not custom', () => {
  freshWorld();
  for (const match of ['same', 'equal', 'picture']) {
    sim.setSystemCursor({ standard: 'arrowCursor', match });
    const got = info();
    assertPicture(got, sim.standardCursorPicture('arrowCursor'), match);
    assert.equal(got.custom, false, match);
    assert.doesNotMatch(hc.cursorInfo(), /\s/);
  }
});

test('cursorInfo of an application cursor: shape "default", custom, its own picture and hot spot', () => {
  freshWorld();
  const picture = gradientPicture(12, 10, 3, 4.5);
  sim.setSystemCursor({ custom: picture });
  assert.equal(hc.cursorShape(), 'default');
  const got = info();
  assert.equal(got.custom, true);
  assertPicture(got, picture, 'custom');
  // A standard cursor other than the arrow that no row names is custom as well.
  sim.setSystemCursor('zoomInCursor');
  assert.equal(info().custom, true);
  // Standard shapes are never custom.
  sim.setSystemCursor({ standard: 'pointingHandCursor', match: 'picture' });
  const pointer = info();
  assert.equal(pointer.custom, false);
  assertPicture(pointer, sim.standardCursorPicture('pointingHandCursor'), 'pointer');
});

test('a current picture smaller than 8 x 8 gives the standard picture of its shape', () => {
  freshWorld();
  const tiny = gradientPicture(4, 4, 1, 1);
  const cases = [['IBeamCursor', 'IBeamCursor'], ['pointingHandCursor', 'pointingHandCursor'],
    ['crosshairCursor', 'crosshairCursor'], ['openHandCursor', 'openHandCursor'],
    ['closedHandCursor', 'closedHandCursor'], ['resizeLeftRightCursor', 'arrowCursor'],
    ['dragCopyCursor', 'arrowCursor']];
  for (const [standard, pictureOf] of cases) {
    sim.setSystemCursor({ standard, match: 'equal', picture: tiny });
    assertPicture(info(), sim.standardCursorPicture(pictureOf), standard);
  }
  // Narrow but tall, and short but wide, are too small as well; 8 x 8 is enough.
  for (const [w, h, own] of [[7, 20, false], [20, 7, false], [8, 8, true]]) {
    const picture = gradientPicture(w, h, 0, 0);
    sim.setSystemCursor({ standard: 'IBeamCursor', match: 'equal', picture });
    assertPicture(info(), own ? picture : sim.standardCursorPicture('IBeamCursor'), `${w} x ${h}`);
  }
  // A tiny application cursor falls back to the arrow, which is then what is shown: not custom.
  sim.setSystemCursor({ custom: tiny });
  const got = info();
  assertPicture(got, sim.standardCursorPicture('arrowCursor'), 'tiny custom');
  assert.equal(got.custom, false);
  // No current cursor at all: the arrow.
  sim.setSystemCursor(null);
  assertPicture(info(), sim.standardCursorPicture('arrowCursor'), 'none');
});

test('cursorInfo when a step of the picture fails', () => {
  freshWorld();
  sim.setSystemCursor('IBeamCursor');
  assert.equal(hc.cursorShape(), 'text');  // the shape is cached: only the picture meets the failure
  for (const [op, text] of [['NSImage.TIFFRepresentation', '{}'], ['NSBitmapImageRep.imageRepWithData', '{}'],
    ['NSBitmapImageRep.representationUsingType', '{}'], ['NSJSONSerialization.dataWithJSONObject', '']]) {
    sim.withFailure(op, 1, () => assert.equal(hc.cursorInfo(), text, op));
    assert.equal(info().custom, false, `${op} recovers`);
  }
  // Without an arrow cursor: nothing to fall back to, and an application cursor counts as custom.
  sim.setSystemCursor(null);
  sim.withFailure('NSCursor.arrowCursor', -1, () => assert.equal(hc.cursorInfo(), '{}'));
  sim.setSystemCursor({ standard: 'arrowCursor', match: 'picture' });
  sim.withFailure('NSCursor.arrowCursor', -1, () => assert.equal(info().custom, true));
  // An application cursor without a picture.
  sim.setSystemCursor({ custom: { width: 0, height: 0, rgba: Buffer.alloc(0) } });
  assertPicture(info(), sim.standardCursorPicture('arrowCursor'), 'empty custom');
});

test('cursor functions release what they create and leave no pool open', () => {
  freshWorld();
  sim.setSystemCursor({ standard: 'IBeamCursor', match: 'picture' });
  hc.cursorShape();
  hc.cursorInfo();
  const live = JSON.stringify(sim.liveObjects());
  const pools = sim.cursorState().poolsEntered;
  for (const name of ['crosshairCursor', 'arrowCursor', null, 'IBeamCursor']) {
    sim.setSystemCursor(name === null ? null : { standard: name, match: 'picture' });
    hc.cursorShape();
    hc.cursorInfo();
  }
  assert.equal(JSON.stringify(sim.liveObjects()), live);
  assert.equal(sim.cursorState().poolsOpen, 0);
  assert.ok(sim.cursorState().poolsEntered >= pools + 8);
});

test('setCursorVisible hides once and shows once, whatever the repetition', () => {
  freshWorld();
  const d = () => sim.cursorState().displays['1'];
  hc.setCursorVisible(false);
  hc.setCursorVisible(false);
  assert.deepEqual([d().hides, d().shows, d().hidden], [1, 0, true]);
  assert.equal(sim.cursorState().visible, false);
  hc.setCursorVisible(true);
  assert.deepEqual([d().hides, d().shows, d().hidden], [1, 1, false]);
  hc.setCursorVisible(true);
  hc.setCursorVisible();
  assert.deepEqual([d().hides, d().shows, d().unbalancedShows], [1, 1, 0]);
});

test('setCursorVisible reads false and 0 as hide, everything else as show', () => {
  const hides = [false, 0, -0];
  for (const value of hostileValues) {
    freshWorld();
    hc.setCursorVisible(false);
    assert.equal(hc.setCursorVisible(value), undefined);
    const shouldHide = hides.some((h) => Object.is(h, value));
    assert.equal(sim.cursorState().visible, !shouldHide, label([value]));
  }
  freshWorld();
  hc.setCursorVisible(0);
  assert.equal(sim.cursorState().visible, false);
  hc.setCursorVisible('no');  // any other value shows
  assert.equal(sim.cursorState().visible, true);
});

test('hiding is recorded per display: a refusing display is left out and never shown', () => {
  freshWorld();
  sim.setDisplays([{ id: 1, main: true }, { id: 2, x: 1440 }, { id: 3, x: 2880 }]);
  sim.setCursorHideRefused(2, true);
  hc.setCursorVisible(false);
  let s = sim.cursorState().displays;
  assert.deepEqual([s['1'].hidden, s['2'].hidden, s['3'].hidden], [true, false, true]);
  assert.equal(s['2'].refusedHides, 1);
  hc.setCursorVisible(true);
  s = sim.cursorState().displays;
  assert.deepEqual([s['1'].shows, s['2'].shows, s['3'].shows], [1, 0, 1]);
  assert.equal(sim.cursorState().visible, true);
});

test('without an active display list the main display alone is hidden', () => {
  const displays = [{ id: 7 }, { id: 5, main: true }, { id: 9, active: false }];
  for (const [why, setup] of [
    ['list fails', () => sim.setFailure('CGGetActiveDisplayList', 1)],
    ['no active display', () => sim.setDisplays([{ id: 7, active: false }, { id: 5, main: true, active: false }])],
  ]) {
    freshWorld();
    sim.setDisplays(displays);
    setup();
    hc.setCursorVisible(false);
    const s = sim.cursorState().displays;
    assert.deepEqual(Object.keys(s).filter((id) => s[id].hidden), ['5'], why);
    hc.setCursorVisible(true);
    assert.equal(sim.cursorState().visible, true, why);
  }
  // The main display refuses too: nothing is hidden, and showing has nothing to show.
  freshWorld();
  sim.setDisplays(displays);
  sim.setCursorHideRefused(5, true);
  sim.setFailure('CGGetActiveDisplayList', 1);
  hc.setCursorVisible(false);
  hc.setCursorVisible(true);
  assert.equal(sim.cursorState().displays['5'].shows, 0);
  // The next hide tries again.
  sim.setCursorHideRefused(5, false);
  hc.setCursorVisible(false);
  assert.equal(sim.cursorState().displays['7'].hidden, true);
  hc.setCursorVisible(true);
});

test('at most 32 displays are hidden, in list order', () => {
  freshWorld();
  sim.setDisplays(Array.from({ length: 40 }, (_, i) => ({ id: i + 1, x: i * 1440 })));
  hc.setCursorVisible(false);
  const s = sim.cursorState().displays;
  assert.deepEqual(Object.keys(s).filter((id) => s[id].hidden).map(Number).sort((a, b) => a - b),
    Array.from({ length: 32 }, (_, i) => i + 1));
  hc.setCursorVisible(true);
  assert.equal(sim.cursorState().visible, true);
});

// The background permission is tried once per process: each case runs in a process of its own.
function inChild(body) {
  const script = `
    const sim = require(${JSON.stringify(require.resolve('../helpers/sim'))});
    const hc = sim.loadAddon('host_control');
    const out = {};
    ${body}
    console.log(JSON.stringify(out));`;
  const r = spawnSync(process.execPath, ['-e', script], { env: process.env });
  assert.equal(r.status, 0, r.stderr.toString());
  return JSON.parse(r.stdout.toString());
}

test('hiding asks once per process to hide the cursor in the background, when both functions exist', () => {
  const present = inChild(`
    hc.setCursorVisible(false); hc.setCursorVisible(true); hc.setCursorVisible(false);
    out.props = sim.connectionProperties(); out.symbols = sim.privateSymbols(); out.main = sim.mainConnectionID();
    out.visible = sim.cursorState().visible;`);
  assert.deepEqual(present.props, [{ connection: present.main, target: present.main, key: 'SetsCursorInBackground',
    value: 'true' }]);
  assert.equal(present.symbols.CGSMainConnectionID.lookups, 1);
  assert.equal(present.symbols.CGSSetConnectionProperty.lookups, 1);
  assert.equal(present.visible, false);

  for (const missing of ['CGSMainConnectionID', 'CGSSetConnectionProperty']) {
    const absent = inChild(`
      sim.setPrivateSymbolPresent(${JSON.stringify(missing)}, false);
      hc.setCursorVisible(false); out.hidden = !sim.cursorState().visible; hc.setCursorVisible(true);
      sim.setPrivateSymbolPresent(${JSON.stringify(missing)}, true);
      hc.setCursorVisible(false);
      out.props = sim.connectionProperties(); out.symbols = sim.privateSymbols();`);
    assert.equal(absent.hidden, true, missing);
    assert.deepEqual(absent.props, [], `${missing}: never tried again`);
    assert.equal(absent.symbols[missing].lookups, 1, missing);
  }

  const failing = inChild(`
    sim.setFailure('CGSSetConnectionProperty', 1);
    hc.setCursorVisible(false); out.hidden = !sim.cursorState().visible; hc.setCursorVisible(true);
    hc.setCursorVisible(false);
    out.props = sim.connectionProperties();`);
  assert.equal(failing.hidden, true);
  assert.deepEqual(failing.props, [], 'a failed attempt is not repeated');
});

test('hostile arguments to the cursor functions: nothing throws, results keep their types', () => {
  freshWorld();
  for (const args of hostileArgLists(3)) {
    assert.equal(hc.setCursorVisible(...args), undefined, label(args));
    assert.equal(typeof hc.cursorShape(...args), 'string');
    assert.equal(typeof hc.cursorInfo(...args), 'string');
    assert.equal(typeof hc.cursorSeed(...args), 'number');
  }
  hc.setCursorVisible(true);
  assert.equal(sim.cursorState().visible, true);
});
