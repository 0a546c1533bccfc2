'use strict';
// Physical display output and the recovery snapshot, checked through the simulated Mac's display
// world: which displays are shown, the configurations completed, the SkyLight library's use.
const test = require('node:test');
const assert = require('node:assert/strict');
const { sim, hc } = require('./fixture');

const SNAPSHOT_KEYS = ['ok', 'physical', 'exclusive', 'supported', 'builtin', 'online', 'active', 'id', 'vendor',
  'model', 'serial', 'uuid', 'deviceName'];
const EMPTY_SNAPSHOT = {
  ok: false, physical: false, exclusive: true, supported: false, builtin: false, online: false, active: false,
  id: 0, vendor: 0, model: 0, serial: 0, uuid: '', deviceName: '',
};
const SKYLIGHT_NAMES = ['SLSCopyDisplayInfoDictionary', 'SLSConfigureDisplayIndependentOutput',
  'SLSConfigureDisplayEnabled', 'CGSConfigureDisplayEnabled'];

function world(...extra) {
  sim.reset();
  sim.setDisplayWorld([
    { id: 1, builtin: true, deviceName: 'panel', uuid: 'AAAAAAAA-1111-4222-8333-444455556666' },
    { id: 2, x: 1440, vendor: 0x10ac, model: 0xa0b1, serial: 6, uuid: 'BBBBBBBB-1111-4222-8333-444455556666' },
    { id: 3, x: -1920, vendor: 0x4c2d, model: 0x7001, serial: 9 },
    ...extra,
  ]);
}

const lastConfiguration = () => sim.displayConfigurations().at(-1);
const live = () => JSON.stringify(sim.liveObjects());

// Runs fn and checks that the SkyLight library was closed as often as it was opened.
function balanced(fn) {
  const before = sim.skyLight();
  const result = fn();
  const after = sim.skyLight();
  assert.equal(after.openNow, 0);
  assert.equal(after.opens - before.opens >= after.closes - before.closes, true);
  return result;
}

test('a physical display snapshot: eligible, properties in order, SkyLight opened lazily and closed', () => {
  world();
  const s = balanced(() => hc.displayRecoverySnapshot(2));
  assert.deepEqual(Object.keys(s), SNAPSHOT_KEYS);
  assert.deepEqual(s, {
    ok: true, physical: true, exclusive: false, supported: true, builtin: false, online: true, active: true,
    id: 2, vendor: 0x10ac, model: 0xa0b1, serial: 6, uuid: 'BBBBBBBB-1111-4222-8333-444455556666', deviceName: 'external-2',
  });
  assert.equal(sim.skyLight().lastMode, 1);
  // A built-in display needs no "external-" prefix.
  const builtin = hc.displayRecoverySnapshot(1);
  assert.deepEqual([builtin.ok, builtin.builtin, builtin.deviceName], [true, true, 'panel']);
});

test('snapshot arguments: exactly one number, else nothing is read', () => {
  world();
  const opens = sim.skyLight().opens;
  for (const args of [[], [2, 2], ['2'], [null], [{}], [0]]) {
    assert.deepEqual(hc.displayRecoverySnapshot(...args), EMPTY_SNAPSHOT, JSON.stringify(args));
  }
  assert.equal(sim.skyLight().opens, opens, 'id 0 and bad arguments open nothing');
  // An unknown display is not eligible; its id is kept.
  assert.deepEqual(hc.displayRecoverySnapshot(77), { ...EMPTY_SNAPSHOT, id: 77, supported: true });
});

test('eligibility: virtual, exclusive, names and UUIDs, each key missing or of the wrong type', () => {
  const cases = [
    ['virtual by info key', { info: { kCGDisplayIsVirtualDevice: true } }, ''],
    ['virtual key missing', { info: { kCGDisplayIsVirtualDevice: null } }, ''],
    ['virtual key a string', { info: { kCGDisplayIsVirtualDevice: 'false' } }, ''],
    ['exclusive', { info: { DisplayIsExclusive: true } }, ''],
    ['exclusive missing', { info: { DisplayIsExclusive: null } }, ''],
    ['SLVD exclusive', { info: { DisplayIsSLVDExclusive: true } }, ''],
    ['SLVD exclusive a string', { info: { DisplayIsSLVDExclusive: 'no' } }, ''],
    ['device name missing', { info: { CGDisplayCADeviceName: null } }, ''],
    ['device name a boolean', { info: { CGDisplayCADeviceName: true } }, ''],
    ['device name of 128 bytes', { deviceName: `external-${'x'.repeat(119)}` }, ''],
    ['external without the prefix', { deviceName: 'dock-2' }, 'dock-2'],
    ['info uuid missing', { info: { kCGDisplayUUID: null } }, 'external-2'],
    ['info uuid a boolean', { info: { kCGDisplayUUID: false } }, 'external-2'],
    ['info uuid another display', { info: { kCGDisplayUUID: 'BBBBBBBB-1111-4222-8333-444455556667' } }, 'external-2'],
    ['no info dictionary', { infoForm: 'none' }, ''],
    ['info not a dictionary', { infoForm: 'notDictionary' }, ''],
    ['no UUID', { uuid: null }, ''],
    ['vendor 0xEEEE', { vendor: 0xeeee }, 'external-2'],
    ['aapl 0x1234', { vendor: 0x6161706c, model: 0x1234 }, 'external-2'],
    ['unkn virt', { vendor: 0x756e6b6e, model: 0x76697274 }, 'external-2'],
  ];
  for (const [what, change, deviceName] of cases) {
    world();
    const before = live();
    sim.updateDisplay(2, change);
    const s = hc.displayRecoverySnapshot(2);
    assert.deepEqual([s.ok, s.physical, s.exclusive], [false, false, true], what);
    assert.equal(s.deviceName, deviceName, what);
    assert.equal(live(), before, what);
  }
  // The info UUID may differ in case; the longest device name that fits is 127 bytes.
  world();
  sim.updateDisplay(2, { info: { kCGDisplayUUID: 'bbbbbbbb-1111-4222-8333-444455556666' }, deviceName: `external-${'x'.repeat(118)}` });
  assert.equal(hc.displayRecoverySnapshot(2).ok, true);
  // The platform's own failures.
  for (const op of ['SLSCopyDisplayInfoDictionary', 'CGDisplayCreateUUIDFromDisplayID', 'CFUUIDCreateString']) {
    world();
    sim.withFailure(op, 1, () => assert.equal(hc.displayRecoverySnapshot(2).ok, false, op));
    assert.equal(hc.displayRecoverySnapshot(2).ok, true, op);
  }
});

test('SkyLight missing: never eligible, never supported; each private function absent on its own', () => {
  world();
  sim.setSkyLightPresent(false);
  const s = hc.displayRecoverySnapshot(2);
  assert.deepEqual([s.ok, s.supported, s.vendor], [false, false, 0x10ac]);
  assert.deepEqual(hc.setPhysicalDisplaysEnabled(false, [2]), { ok: false, count: 0, error: 1000 });
  sim.setSkyLightPresent(true);
  const target = hc.displayRecoverySnapshot(2);
  hc.setPhysicalDisplaysEnabled(false, [2]);
  const count = sim.displayConfigurations().length;
  sim.setSkyLightPresent(false);
  assert.deepEqual(hc.restorePhysicalDisplayOutput(target), { ok: false, applied: false, error: 1000 });
  sim.setSkyLightPresent(true);
  assert.deepEqual(sim.shownDisplays(), [1, 3]);
  assert.equal(sim.displayConfigurations().length, count);

  world();
  sim.setPrivateSymbolPresent('SLSConfigureDisplayIndependentOutput', false);
  assert.deepEqual([hc.displayRecoverySnapshot(2).ok, hc.displayRecoverySnapshot(2).supported], [true, false]);
  sim.setPrivateSymbolPresent('SLSCopyDisplayInfoDictionary', false);
  assert.equal(hc.displayRecoverySnapshot(2).ok, false);
  for (const name of SKYLIGHT_NAMES.slice(0, 2)) assert.ok(sim.privateSymbols()[name].lookups > 0, name);
  assert.deepEqual(Object.keys(sim.privateSymbols()).filter((n) => SKYLIGHT_NAMES.includes(n)).sort(), [...SKYLIGHT_NAMES].sort());
});

test('setPhysicalDisplaysEnabled: one session configuration, CGSConfigureDisplayEnabled as fall-back', () => {
  world();
  const r = balanced(() => hc.setPhysicalDisplaysEnabled(false, [2, 3]));
  assert.deepEqual(Object.entries(r), [['ok', true], ['count', 2], ['error', 0]]);
  assert.deepEqual(sim.shownDisplays(), [1]);
  assert.deepEqual(hc.activeDisplayIds(), [1]);
  const config = lastConfiguration();
  assert.equal(config.option, 1);
  assert.deepEqual(config.changes.map((c) => [c.kind, c.display, c.enabled, c.via]),
    [['enabled', 2, false, 'SLSConfigureDisplayEnabled'], ['enabled', 3, false, 'SLSConfigureDisplayEnabled']]);
  sim.setPrivateSymbolPresent('SLSConfigureDisplayEnabled', false);
  assert.deepEqual(hc.setPhysicalDisplaysEnabled(true, [2, 3]), { ok: true, count: 2, error: 0 });
  assert.equal(lastConfiguration().changes[0].via, 'CGSConfigureDisplayEnabled');
  assert.deepEqual(sim.shownDisplays(), [1, 2, 3]);
  sim.setPrivateSymbolPresent('CGSConfigureDisplayEnabled', false);
  const count = sim.displayConfigurations().length;
  assert.deepEqual(hc.setPhysicalDisplaysEnabled(false, [2]), { ok: false, count: 0, error: 1000 });
  assert.equal(sim.displayConfigurations().length, count);
  assert.equal(sim.skyLight().openNow, 0);
});

test('setPhysicalDisplaysEnabled: stops at a bad id, cancels, switches nothing', () => {
  world({ id: 5, x: 4000 }, { id: 7, x: 6000 });
  const before = live();
  const count = sim.displayConfigurations().length;
  assert.deepEqual(hc.setPhysicalDisplaysEnabled(false, [5, 0, 7]), { ok: false, count: 1, error: 1001 });
  for (const ids of [[5, '7'], [5, null], [5, -0], [5, 7, undefined], [5, , 7]]) {  // eslint-disable-line no-sparse-arrays
    assert.equal(hc.setPhysicalDisplaysEnabled(false, ids).error, 1001, JSON.stringify(ids));
  }
  // An id the platform refuses passes its error on, the configuration cancelled.
  assert.deepEqual(hc.setPhysicalDisplaysEnabled(false, [5, 99]), { ok: false, count: 1, error: 1001 });
  sim.setDisplayStepError('SLSConfigureDisplayEnabled', 1003);
  sim.withFailure('SLSConfigureDisplayEnabled', 1, () =>
    assert.deepEqual(hc.setPhysicalDisplaysEnabled(false, [5, 7]), { ok: false, count: 0, error: 1003 }));
  assert.equal(sim.displayConfigurations().length, count);
  assert.deepEqual(sim.shownDisplays(), [1, 2, 3, 5, 7]);
  assert.equal(live(), before);
  assert.equal(sim.skyLight().openNow, 0);
});

test('setPhysicalDisplaysEnabled: arguments, empty array, begin and completion failures', () => {
  world();
  for (const args of [[], [false], [1, [2]], ['true', [2]], [false, 2], [false, '2'], [false, { length: 1, 0: 2 }]]) {
    assert.equal(hc.setPhysicalDisplaysEnabled(...args), undefined, JSON.stringify(args));
  }
  assert.deepEqual(hc.setPhysicalDisplaysEnabled(true, []), { ok: false, count: 0, error: 0 });
  const before = live();
  const count = sim.displayConfigurations().length;
  sim.setDisplayStepError('CGBeginDisplayConfiguration', 1012);
  sim.setDisplayStepError('CGCompleteDisplayConfiguration', 1004);
  const cases = [
    ['CGBeginDisplayConfiguration', { ok: false, count: 0, error: 1012 }],
    ['CGBeginDisplayConfiguration.noHandle', { ok: false, count: 0, error: 1000 }],
    ['CGCompleteDisplayConfiguration', { ok: false, count: 2, error: 1004 }],
  ];
  for (const [op, expected] of cases) {
    sim.withFailure(op, 1, () => assert.deepEqual(hc.setPhysicalDisplaysEnabled(false, [2, 3]), expected, op));
  }
  assert.equal(sim.displayConfigurations().length, count);
  assert.deepEqual(sim.shownDisplays(), [1, 2, 3]);
  assert.equal(live(), before);
});

test('restorePhysicalDisplayOutput: a switched-off display comes back once, for the session', () => {
  world();
  const target = hc.displayRecoverySnapshot(2);
  assert.deepEqual(hc.restorePhysicalDisplayOutput(target), { ok: true, applied: false, error: 0 }, 'already shown');
  hc.setPhysicalDisplaysEnabled(false, [1, 2, 3]);
  assert.deepEqual(sim.shownDisplays(), []);
  const count = sim.displayConfigurations().length;
  const r = balanced(() => hc.restorePhysicalDisplayOutput(target));
  assert.deepEqual(Object.entries(r), [['ok', true], ['applied', true], ['error', 0]]);
  assert.deepEqual(sim.shownDisplays(), [2]);
  assert.equal(sim.displayConfigurations().length, count + 1);
  assert.deepEqual(lastConfiguration().option, 1);
  assert.deepEqual(lastConfiguration().changes.map((c) => [c.kind, c.display]), [['independentOutput', 2]]);
  assert.deepEqual(hc.restorePhysicalDisplayOutput(target), { ok: true, applied: false, error: 0 });
});

test('restore targets: loose identity numbers, case of the UUID, exact device name', () => {
  world();
  const snap = hc.displayRecoverySnapshot(2);
  const cases = [
    ['vendor 0 matches any vendor', { vendor: 0 }, 0],
    ['serial 5 against 6', { serial: 5 }, 1001],
    ['lower-case uuid', { uuid: snap.uuid.toLowerCase() }, 0],
    ['device name in another case', { deviceName: 'External-2' }, 1001],
    ['builtin differs', { builtin: true }, 1001],
    ['another id', { id: 3 }, 1001],
  ];
  for (const [what, change, error] of cases) {
    world();
    hc.setPhysicalDisplaysEnabled(false, [2]);
    const r = hc.restorePhysicalDisplayOutput({ ...snap, ...change });
    assert.deepEqual([r.ok, r.applied, r.error], [error === 0, error === 0, error], what);
  }
  // The display's serial 0 matches a target with any serial.
  world();
  sim.updateDisplay(2, { serial: 0, uuid: snap.uuid });
  hc.setPhysicalDisplaysEnabled(false, [2]);
  assert.equal(hc.restorePhysicalDisplayOutput(snap).applied, true);
});

test('restore targets: malformed fields give 1001 without opening anything', () => {
  world();
  const snap = hc.displayRecoverySnapshot(2);
  hc.setPhysicalDisplaysEnabled(false, [2]);
  const opens = sim.skyLight().opens;
  const bad = [
    { id: 3.5 }, { id: -1 }, { id: 4294967296 }, { id: 0 }, { id: '2' }, { vendor: NaN }, { model: Infinity },
    { serial: undefined }, { uuid: '' }, { uuid: 'A'.repeat(37) }, { uuid: 7 }, { deviceName: '' },
    { deviceName: 'e'.repeat(128) }, { builtin: 0 }, { builtin: undefined },
  ];
  for (const change of bad) {
    assert.deepEqual(hc.restorePhysicalDisplayOutput({ ...snap, ...change }), { ok: false, applied: false, error: 1001 },
      JSON.stringify(change));
  }
  const getter = { ...snap };
  Object.defineProperty(getter, 'uuid', { get() { throw new Error('getter'); } });
  for (const args of [[], [snap, snap], [null], ['x'], [getter], [new Proxy(snap, { get() { throw new Error('trap'); } })]]) {
    assert.deepEqual(hc.restorePhysicalDisplayOutput(...args), { ok: false, applied: false, error: 1001 });
  }
  assert.equal(sim.skyLight().opens, opens);
  assert.deepEqual(sim.shownDisplays(), [1, 3]);
});

test('restore: every failing step after the first check reports its error and cancels', () => {
  world();
  const snap = hc.displayRecoverySnapshot(2);
  hc.setPhysicalDisplaysEnabled(false, [2]);
  const before = live();
  const count = sim.displayConfigurations().length;
  sim.setDisplayStepError('SLSConfigureDisplayIndependentOutput', 1006);
  sim.setDisplayStepError('CGCompleteDisplayConfiguration', 1004);
  const cases = [
    ['CGBeginDisplayConfiguration', () => sim.setFailure('CGBeginDisplayConfiguration'), 1000],
    ['no handle', () => sim.setFailure('CGBeginDisplayConfiguration.noHandle'), 1000],
    ['SLSConfigureDisplayIndependentOutput', () => sim.setFailure('SLSConfigureDisplayIndependentOutput'), 1006],
    ['CGCompleteDisplayConfiguration', () => sim.setFailure('CGCompleteDisplayConfiguration'), 1004],
    // The display changes while the configuration is begun: the second look refuses it.
    ['another monitor meanwhile', () => sim.updateDisplayAtNextBegin(2, { serial: 4242, uuid: 'CCCCCCCC-1111-4222-8333-444455556666' }), 1001],
  ];
  for (const [what, arrange, error] of cases) {
    arrange();
    const r = hc.restorePhysicalDisplayOutput(snap);
    sim.clearFailures();
    assert.deepEqual(r, { ok: false, applied: false, error }, what);
  }
  sim.updateDisplay(2, { serial: snap.serial, uuid: snap.uuid });
  assert.equal(sim.displayConfigurations().length, count);
  assert.deepEqual(sim.shownDisplays(), [1, 3]);
  assert.equal(live(), before);
  assert.equal(sim.skyLight().openNow, 0);
  // The independent-output function missing: 1000, nothing opened stays open.
  sim.setPrivateSymbolPresent('SLSConfigureDisplayIndependentOutput', false);
  assert.deepEqual(hc.restorePhysicalDisplayOutput(snap), { ok: false, applied: false, error: 1000 });
  assert.equal(sim.skyLight().openNow, 0);
  sim.setPrivateSymbolPresent('SLSConfigureDisplayIndependentOutput', true);
  assert.deepEqual(hc.restorePhysicalDisplayOutput(snap), { ok: true, applied: true, error: 0 });
});

test('recovery round trip: another monitor under the same id is refused, the original comes back', () => {
  world();
  const snap = hc.displayRecoverySnapshot(2);
  assert.equal(snap.ok, true);
  assert.deepEqual(hc.setPhysicalDisplaysEnabled(false, [2]).ok, true);
  // The monitor is unplugged and another one is plugged in; the system gives it id 2 again.
  sim.updateDisplay(2, { vendor: 0x1e6d, model: 0x5b11, serial: 4242, uuid: 'CCCCCCCC-1111-4222-8333-444455556666', enabled: false });
  const count = sim.displayConfigurations().length;
  assert.deepEqual(hc.restorePhysicalDisplayOutput(snap), { ok: false, applied: false, error: 1001 });
  assert.equal(sim.displayConfigurations().length, count);
  assert.deepEqual(sim.shownDisplays(), [1, 3]);
  // The original monitor returns under id 2.
  sim.updateDisplay(2, { vendor: snap.vendor, model: snap.model, serial: snap.serial, uuid: snap.uuid });
  assert.deepEqual(hc.restorePhysicalDisplayOutput(snap), { ok: true, applied: true, error: 0 });
  const added = sim.displayConfigurations().slice(count);
  assert.equal(added.length, 1, 'exactly one completion');
  assert.deepEqual([added[0].option, added[0].changes.map((c) => [c.kind, c.display])], [1, [['independentOutput', 2]]]);
  assert.deepEqual(sim.shownDisplays(), [1, 2, 3]);
});

test('the snapshot survives JSON: a host keeps it as text and restores from the parsed copy', () => {
  world();
  const kept = JSON.stringify(hc.displayRecoverySnapshot(3));
  hc.setPhysicalDisplaysEnabled(false, [3]);
  assert.deepEqual(hc.restorePhysicalDisplayOutput(JSON.parse(kept)), { ok: true, applied: true, error: 0 });
  assert.deepEqual(sim.shownDisplays(), [1, 2, 3]);
});
