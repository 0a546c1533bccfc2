'use strict';
// Display inventory, modes and layout, checked through the simulated Mac's display world.
const test = require('node:test');
const assert = require('node:assert/strict');
const { sim, hc } = require('./fixture');

const BUILTIN = {
  id: 1, builtin: true, vendor: 0x610, model: 0xa050, serial: 0,
  modes: [
    { width: 1440, height: 900, pixelWidth: 2880, pixelHeight: 1800 },
    { width: 1440, height: 900, lowResolutionDuplicate: true },
    { width: 1280, height: 800, pixelWidth: 2560, pixelHeight: 1600 },
    { width: 1024, height: 640, pixelWidth: 2048, pixelHeight: 1280, usable: false },
  ],
};
const EXTERNAL = {
  id: 5, x: 1440, vendor: 0x10ac, model: 0xa0b1, serial: 77,
  modes: [
    { width: 1920, height: 1080, refresh: 60 },
    { width: 1920, height: 1080, refresh: 60 },
    { width: 1920, height: 1080, refresh: 30 },
    { width: 2560, height: 1440, refresh: 60 },
    { width: 2560, height: 1440, refresh: 75 },
  ],
};

function twoDisplays(extra = {}) {
  sim.reset();
  sim.setDisplayWorld([BUILTIN, { ...EXTERNAL, ...extra }]);
}

const lastConfiguration = () => sim.displayConfigurations().at(-1);

test('lists, identity and bounds of a two-display Mac', () => {
  twoDisplays();
  assert.deepEqual(hc.onlineDisplayIds(), [1, 5]);
  assert.deepEqual(hc.activeDisplayIds(), [1, 5]);
  assert.deepEqual(Object.entries(hc.displayIdentity(5)), [['vendor', 0x10ac], ['model', 0xa0b1], ['serial', 77], ['builtin', false]]);
  assert.deepEqual(hc.displayIdentity(1).builtin, true);
  // Id 0 is accepted: the platform's zeros for a display that does not exist.
  assert.deepEqual(hc.displayIdentity(0), { vendor: 0, model: 0, serial: 0, builtin: false });
  for (const bad of [[], ['5'], [null], [{}]]) assert.equal(hc.displayIdentity(...bad), undefined);
  assert.deepEqual(Object.entries(hc.displayBounds(5)), [['x', 1440], ['y', 0], ['width', 1920], ['height', 1080]]);
  assert.equal(hc.displayBounds(9), undefined);
  assert.equal(hc.displayBounds(), undefined);
  sim.updateDisplay(5, { active: false });
  assert.equal(hc.displayBounds(5), undefined);
  assert.deepEqual(hc.activeDisplayIds(), [1]);
  assert.deepEqual(hc.onlineDisplayIds(), [1, 5]);
});

test('display lists: failing reads are empty, at most 32 ids', () => {
  sim.reset();
  sim.setDisplayWorld(Array.from({ length: 40 }, (_, i) => ({ id: i + 1, x: i * 1440 })));
  assert.equal(hc.onlineDisplayIds().length, 32);
  assert.deepEqual(hc.activeDisplayIds(), Array.from({ length: 32 }, (_, i) => i + 1));
  sim.withFailure('CGGetActiveDisplayList', 1, () => assert.deepEqual(hc.activeDisplayIds(), []));
  sim.withFailure('CGGetOnlineDisplayList', 1, () => assert.deepEqual(hc.onlineDisplayIds(), []));
});

test('modes: usable ones, each size once at its highest rate, current marked, properties in order', () => {
  twoDisplays();
  const external = hc.displayModes(5);
  assert.deepEqual(external.map((m) => [m.width, m.height, m.refresh, m.current]), [[1920, 1080, 60, true], [2560, 1440, 75, false]]);
  assert.deepEqual(Object.keys(external[0]), ['width', 'height', 'pixelWidth', 'pixelHeight', 'hiDPI', 'refresh', 'current']);
  const builtin = hc.displayModes(1);
  // The low-resolution duplicate is listed (duplicates are asked for); the unusable mode is not.
  assert.deepEqual(builtin.map((m) => [m.width, m.pixelWidth, m.hiDPI, m.current]),
    [[1440, 2880, true, true], [1440, 1440, false, false], [1280, 2560, true, false]]);
  for (const bad of [[], [0], ['1'], [-0], [NaN]]) assert.deepEqual(hc.displayModes(...bad), []);
  assert.deepEqual(hc.displayModes(9), []);
  const live = JSON.stringify(sim.liveObjects());
  sim.withFailure('CGDisplayCopyAllDisplayModes', 1, () => assert.deepEqual(hc.displayModes(5), []));
  // Without a current mode nothing is current.
  sim.withFailure('CGDisplayCopyDisplayMode', 1, () => assert.ok(hc.displayModes(5).every((m) => !m.current)));
  assert.equal(JSON.stringify(sim.liveObjects()), live);
});

test('setDisplayMode: picks the fastest match for this process only and saves the mode before', () => {
  twoDisplays();
  const r = hc.setDisplayMode(5, 2560, 1440, false);
  assert.deepEqual(Object.entries(r), [['ok', true], ['error', 0]]);
  const config = lastConfiguration();
  assert.equal(config.option, 0);
  assert.equal(config.pid, process.pid);
  assert.deepEqual(config.changes.map((c) => [c.kind, c.display, c.mode.width, c.mode.refresh]), [['mode', 5, 2560, 75]]);
  assert.deepEqual(hc.displayBounds(5), { x: 1440, y: 0, width: 2560, height: 1440 });
  // A second change keeps the first saved mode; restore goes back to it and frees the slot.
  assert.equal(hc.setDisplayMode(5, 1920, 1080, false).ok, true);
  assert.equal(hc.displayModes(5)[0].current, true);
  assert.equal(hc.setDisplayMode(5, 2560, 1440, false).ok, true);
  assert.deepEqual(hc.restoreDisplayMode(5), { ok: true, error: 0 });
  assert.equal(lastConfiguration().option, 0);
  assert.deepEqual(lastConfiguration().changes[0].mode.width, 1920);
  assert.deepEqual(hc.displayBounds(5).width, 1920);
  const count = sim.displayConfigurations().length;
  assert.deepEqual(hc.restoreDisplayMode(5), { ok: true, error: 0 });
  assert.equal(sim.displayConfigurations().length, count, 'nothing left to restore');
});

test('setDisplayMode: HiDPI and pixel width decide, bad arguments and missing sizes change nothing', () => {
  twoDisplays();
  // 1440 × 900 with 2880 pixels is HiDPI: a request without HiDPI takes the 1440-pixel duplicate.
  assert.equal(hc.setDisplayMode(1, 1440, 900, false).ok, true);
  assert.equal(lastConfiguration().changes[0].mode.pixelWidth, 1440);
  assert.equal(hc.setDisplayMode(1, 1280, 800, true, 2560).ok, true);
  assert.equal(hc.setDisplayMode(1, 1280, 800, true, 1280).error, 1007);
  const count = sim.displayConfigurations().length;
  const cases = [
    [[5, 1920, 1080], 1001], [[0, 1920, 1080, false], 1001], [[5, 0, 1080, false], 1001], [[5, 1920, '1080', false], 1001],
    [[1, 1280, 800, 'yes'], 1007], [[5, 1024, 768, false], 1007], [[5, 1920, 1080, true], 1007],
    [[1, 1024, 640, true], 1007], [[9, 800, 600, false], 1000],
  ];
  for (const [args, error] of cases) assert.deepEqual(hc.setDisplayMode(...args), { ok: false, error }, JSON.stringify(args));
  assert.equal(sim.displayConfigurations().length, count);
  // 1007 saved nothing: a restore of the external display has nothing to do.
  assert.deepEqual(hc.restoreDisplayMode(5), { ok: true, error: 0 });
  assert.equal(sim.displayConfigurations().length, count);
  for (const args of [[], [0], ['5'], [null]]) assert.deepEqual(hc.restoreDisplayMode(...args), { ok: false, error: 1001 });
  assert.equal(hc.restoreDisplayMode(1).ok, true);
});

test('mode changes: every failing step passes its error on, configurations never stay open', () => {
  twoDisplays();
  const live = JSON.stringify(sim.liveObjects());
  sim.setDisplayStepError('CGConfigureDisplayWithDisplayMode', 1017);
  sim.setDisplayStepError('CGCompleteDisplayConfiguration', 1004);
  const cases = [
    ['CGBeginDisplayConfiguration', 1000], ['CGBeginDisplayConfiguration.noHandle', 1000],
    ['CGConfigureDisplayWithDisplayMode', 1017], ['CGCompleteDisplayConfiguration', 1004],
  ];
  for (const [op, error] of cases) {
    const count = sim.displayConfigurations().length;
    sim.withFailure(op, 1, () => assert.deepEqual(hc.setDisplayMode(5, 2560, 1440, false), { ok: false, error }, op));
    assert.equal(sim.displayConfigurations().length, count, op);
    assert.equal(hc.displayBounds(5).width, 1920, op);
  }
  // The mode was saved by the first attempt; restoring fails the same ways and keeps the slot.
  assert.equal(hc.setDisplayMode(5, 2560, 1440, false).ok, true);
  for (const [op, error] of cases) {
    sim.withFailure(op, 1, () => assert.deepEqual(hc.restoreDisplayMode(5), { ok: false, error }, op));
  }
  assert.deepEqual(hc.restoreDisplayMode(5), { ok: true, error: 0 });
  assert.equal(hc.displayBounds(5).width, 1920);
  assert.equal(JSON.stringify(sim.liveObjects()), live);
});

test('seventeen displays: sixteen saved modes, the seventeenth changed but not restorable', () => {
  sim.reset();
  const mode = (w) => ({ width: w, height: 900 });
  sim.setDisplayWorld(Array.from({ length: 17 }, (_, i) => ({ id: 100 + i, x: i * 2000, modes: [mode(1440), mode(1600)] })));

  for (let i = 0; i < 17; i++) assert.equal(hc.setDisplayMode(100 + i, 1600, 900, false).ok, true, `display ${100 + i}`);
  assert.ok(sim.displayWorld().every((d) => d.width === 1600));
  const count = sim.displayConfigurations().length;
  assert.deepEqual(hc.restoreDisplayMode(116), { ok: true, error: 0 });
  assert.equal(sim.displayConfigurations().length, count, 'the seventeenth had no slot');
  assert.equal(sim.display(116).width, 1600);
  for (let i = 0; i < 16; i++) assert.deepEqual(hc.restoreDisplayMode(100 + i), { ok: true, error: 0 });
  assert.ok(sim.displayWorld().slice(0, 16).every((d) => d.width === 1440));
  // Freed slots take new displays again: the seventeenth now saves its present 1600 mode.
  assert.equal(hc.setDisplayMode(116, 1440, 900, false).ok, true);
  assert.equal(sim.display(116).width, 1440);
  assert.deepEqual(hc.restoreDisplayMode(116), { ok: true, error: 0 });
  assert.equal(sim.display(116).width, 1600);
});

test('configureDisplayLayout: primary at the origin, unmirror first, permanent unless appOnly', () => {
  twoDisplays({ mirrorOf: 1 });
  assert.deepEqual(hc.activeDisplayIds(), [1]);
  assert.equal(hc.configureDisplayLayout([{ id: 5, primary: true, x: 500, y: 500, unmirror: true }, { id: 1, x: -1440, y: 0 }]), true);
  const config = lastConfiguration();
  assert.equal(config.option, 2);
  assert.deepEqual(config.changes.map((c) => [c.kind, c.display, c.x, c.y, c.master]),
    [['mirror', 5, undefined, undefined, 0], ['origin', 5, 0, 0, undefined], ['origin', 1, -1440, 0, undefined]]);
  assert.deepEqual(hc.displayBounds(5), { x: 0, y: 0, width: 1920, height: 1080 });
  assert.equal(hc.displayInventorySnapshot().mainId, 5);
  assert.equal(hc.configureDisplayLayout([{ id: 1, x: 7, y: 8 }], true), true);
  assert.equal(lastConfiguration().option, 0);
  assert.equal(hc.configureDisplayLayout([{ id: 1, x: 7, y: 8 }], 1), true);
  assert.equal(lastConfiguration().option, 2, 'appOnly is a boolean only');
  // An empty layout completes at once; the completion's result is the answer.
  assert.equal(hc.configureDisplayLayout([]), true);
  assert.deepEqual(lastConfiguration().changes, []);
  sim.withFailure('CGCompleteDisplayConfiguration', 1, () => assert.equal(hc.configureDisplayLayout([]), false));
});

test('configureDisplayLayout: a non-array throws, failures cancel, nothing moves', () => {
  twoDisplays();
  for (const bad of [[], ['x'], [{ length: 1, 0: { id: 5 } }], [null]]) {
    assert.throws(() => hc.configureDisplayLayout(...bad), { name: 'TypeError', message: 'layout must be an array' });
  }
  const live = JSON.stringify(sim.liveObjects());
  const count = sim.displayConfigurations().length;
  const failing = [
    ['CGBeginDisplayConfiguration', [{ id: 5, x: 10 }]], ['CGBeginDisplayConfiguration.noHandle', [{ id: 5, x: 10 }]],
    ['CGConfigureDisplayOrigin', [{ id: 5, x: 10 }]], ['CGConfigureDisplayMirrorOfDisplay', [{ id: 5, x: 10, unmirror: true }]],
    ['CGCompleteDisplayConfiguration', [{ id: 5, x: 10 }]],
  ];
  for (const [op, layout] of failing) sim.withFailure(op, 1, () => assert.equal(hc.configureDisplayLayout(layout), false, op));
  // Unknown display, unreadable entries: refused by the platform, the configuration cancelled.
  const getter = { get id() { throw new Error('getter'); }, x: 3 };
  for (const layout of [[{ id: 9 }], [{ id: 1 }, 'nope'], [getter], [{ id: 5, x: 1 }, { id: 0 }]]) {
    assert.equal(hc.configureDisplayLayout(layout), false);
  }
  assert.equal(sim.displayConfigurations().length, count);
  assert.equal(hc.displayBounds(5).x, 1440);
  assert.equal(JSON.stringify(sim.liveObjects()), live);
});

test('displayInventorySnapshot: online displays with UUIDs, active ids, main id', () => {
  twoDisplays({ uuid: 'c0ffee00-1111-4222-8333-444455556666' });
  sim.updateDisplay(1, { uuid: null });
  const s = hc.displayInventorySnapshot();
  assert.deepEqual(Object.keys(s), ['ok', 'error', 'displays', 'activeIds', 'mainId']);
  assert.deepEqual(s.displays, [
    { id: 1, vendor: 0x610, model: 0xa050, serial: 0 },
    { id: 5, vendor: 0x10ac, model: 0xa0b1, serial: 77, uuid: 'c0ffee00-1111-4222-8333-444455556666' },
  ]);
  assert.deepEqual(Object.keys(s.displays[1]), ['id', 'vendor', 'model', 'serial', 'uuid']);
  assert.deepEqual([s.ok, s.error, s.activeIds, s.mainId], [true, 0, [1, 5], 1]);
  // A UUID that cannot be made into a string leaves the key out.
  sim.withFailure('CFUUIDCreateString', -1, () => assert.ok(hc.displayInventorySnapshot().displays.every((d) => !('uuid' in d))));
});

test('displayInventorySnapshot: each failure gives empty lists and still a main id', () => {
  const live = () => JSON.stringify(sim.liveObjects());
  const cases = [
    ['offline between the two checks', () => sim.updateDisplay(5, { offlineAfterChecks: 1 }), 1000],
    ['online list fails', () => sim.setFailure('CGGetOnlineDisplayList'), 1000],
    ['online list fails with its own error', () => { sim.setDisplayStepError('CGGetOnlineDisplayList', 1010); sim.setFailure('CGGetOnlineDisplayList'); }, 1010],
    ['online list grows between count and read', () => sim.setFailure('CGGetOnlineDisplayList.grow'), 1000],
    ['active list fails', () => sim.setFailure('CGGetActiveDisplayList'), 1000],
    ['no memory for the list', () => sim.setFailure('calloc'), 1000],
    ['an active display not online', () => sim.updateDisplay(5, { online: false, active: true }), 0],
  ];
  for (const [what, arrange, error] of cases) {
    twoDisplays();
    const before = live();
    arrange();
    const s = hc.displayInventorySnapshot();
    sim.clearFailures();
    assert.equal(s.error, error, what);
    assert.equal(s.ok, error === 0, what);
    if (error) assert.deepEqual([s.displays, s.activeIds], [[], []], what);
    assert.equal(s.mainId, 1, what);
    assert.equal(live(), before, what);
  }
  // The display that went offline stays offline in the world.
  twoDisplays({ offlineAfterChecks: 1 });
  assert.equal(hc.displayInventorySnapshot().error, 1000);
  assert.deepEqual(hc.onlineDisplayIds(), [1]);
  assert.deepEqual(hc.displayInventorySnapshot().displays.map((d) => d.id), [1]);
  // No display at all: nothing to list, nothing wrong.
  sim.setDisplayWorld([]);
  assert.deepEqual(hc.displayInventorySnapshot(), { ok: true, error: 0, displays: [], activeIds: [], mainId: 0 });
});

test('displaysAsleep: true only when every online display sleeps or is not drawable', () => {
  twoDisplays();
  assert.equal(hc.displaysAsleep(), false);
  sim.updateDisplay(1, { asleep: true });
  assert.equal(hc.displaysAsleep(), false);
  sim.updateDisplay(5, { asleep: true });
  assert.equal(hc.displaysAsleep(), true);
  sim.updateDisplay(5, { asleep: false, enabled: false });
  assert.equal(hc.displaysAsleep(), true, 'a switched-off display is not active');
  sim.withFailure('CGGetOnlineDisplayList', 1, () => assert.equal(hc.displaysAsleep(), false));
  sim.setDisplayWorld([]);
  assert.equal(hc.displaysAsleep(), false);
});

test('sessionScreenLocked: the lock key true, false, absent, of another type, or no session', () => {
  sim.reset();
  assert.equal(hc.sessionScreenLocked(), false);
  sim.lockScreen();
  assert.equal(hc.sessionScreenLocked(), true);
  sim.unlockScreen();
  const cases = [
    [{ CGSSessionScreenIsLocked: true }, true], [{ CGSSessionScreenIsLocked: false }, false],
    [{ kCGSSessionOnConsoleKey: true }, false], [{ CGSSessionScreenIsLocked: 'true' }, false],
  ];
  for (const [entries, expected] of cases) {
    sim.setSessionDictionary(entries);
    assert.equal(hc.sessionScreenLocked(), expected, JSON.stringify(entries));
  }
  sim.setSessionDictionary(null);
  sim.switchConsoleSession(null);
  assert.equal(hc.sessionScreenLocked(), null);
  sim.reset();
  const live = JSON.stringify(sim.liveObjects());
  sim.withFailure('CGSessionCopyCurrentDictionary', 1, () => assert.equal(hc.sessionScreenLocked(), null));
  assert.equal(hc.sessionScreenLocked(), false);
  assert.equal(JSON.stringify(sim.liveObjects()), live);
});

test('declareUserActivity and cursorLocation', () => {
  sim.reset();
  assert.equal(hc.declareUserActivity(), true);
  assert.equal(hc.declareUserActivity(), true);
  const declared = sim.userActivities();
  assert.deepEqual(declared.map((a) => [a.name, a.type]), [['Panevo remote session', 0], ['Panevo remote session', 0]]);
  assert.notEqual(declared[0].assertionID, declared[1].assertionID);
  sim.withFailure('IOPMAssertionDeclareUserActivity', 1, () => assert.equal(hc.declareUserActivity(), false));
  assert.equal(sim.userActivities().length, 2);
  sim.setCursor(12.5, 30);
  assert.deepEqual(Object.entries(hc.cursorLocation()), [['x', 12.5], ['y', 30]]);
  sim.withFailure('CGEventCreate', 1, () => assert.equal(hc.cursorLocation(), undefined));
});

test('setDisplayMode: when the present mode cannot be read, the change goes ahead and nothing is kept', () => {
  twoDisplays();
  const live = JSON.stringify(sim.liveObjects());
  sim.withFailure('CGDisplayCopyDisplayMode', 1, () => assert.deepEqual(hc.setDisplayMode(5, 2560, 1440, false), { ok: true, error: 0 }));
  assert.equal(hc.displayBounds(5).width, 2560);
  const count = sim.displayConfigurations().length;
  assert.deepEqual(hc.restoreDisplayMode(5), { ok: true, error: 0 });
  assert.equal(sim.displayConfigurations().length, count, 'nothing was kept to restore');
  // Without the options dictionary the low-resolution duplicates are not offered.
  sim.withFailure('CFDictionaryCreate', 1, () => assert.deepEqual(hc.displayModes(1).map((m) => m.pixelWidth), [2880, 2560]));
  assert.equal(JSON.stringify(sim.liveObjects()), live);
});
