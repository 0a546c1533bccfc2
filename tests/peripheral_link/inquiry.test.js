'use strict';
// Inquiry, the merged device list, forget, diagnostics and the controller preferences.
const test = require('node:test');
const assert = require('node:assert/strict');
const { sim, pl, events, clear, waitFor, waitForEvent, fresh, settle, started } = require('./fixture');

const LAPTOP = '10-20-30-40-50-60';
const PHONE = '11-22-33-44-55-66';
const DESK = '21-32-43-54-65-76';
const SPEAKER = '31-42-53-64-75-86';
const ERROR = -536870212;
const UNSUPPORTED = -536870201;

async function ready(scale = 0.05) {
  await fresh();
  sim.setTimeScale(scale);
  sim.setBluetoothDevice({ address: LAPTOP, name: 'Laptop', classOfDevice: 0x5a010c, paired: true });
  sim.setBluetoothDevice({ address: PHONE, name: 'Phone "\\1"\t', classOfDevice: 0x7a020c, paired: false });
  sim.setBluetoothDevice({ address: DESK, name: 'Desk', classOfDevice: 0x3e0100, paired: false });
  sim.setBluetoothDevice({ address: SPEAKER, name: 'Speaker', classOfDevice: 0x240404, paired: true });
  clear();
}

test('startInquiry asks for its length, reports devices as found and names as they arrive, then completes', async () => {
  await ready();
  const cases = [[undefined, 10], [0, 15], [-3, 15], [300, 44], [NaN, 15], ['7', 10], [2.9, 2], [1e12, 255]];
  for (const [arg, length] of cases) {
    pl.startInquiry(arg);
    assert.equal(sim.bluetoothInquiries().length, length, String(arg));
  }
  pl.stopInquiry();
  assert.deepEqual(sim.bluetoothInquiries().running, false);
  const last = sim.bluetoothInquiries();
  assert.equal(last.updateNewDeviceNames, true);
  assert.equal(last.searchType, 1);
  await settle();
  // Every replaced or stopped inquiry ended silently: only start events.
  assert.ok(events().every((e) => e.type === 'inquiry' && e.phase === 'start' && e.status === 0));

  clear();
  sim.setBluetoothNearby([
    { address: PHONE, foundAfter: 0.5 },
    { address: DESK, foundAfter: 1, nameAfter: 1 },
    { address: LAPTOP, foundAfter: 30 },  // beyond the inquiry's length
  ]);
  pl.startInquiry(4);
  await waitForEvent('inquiry', { phase: 'complete' });
  const e = events();
  assert.deepEqual(e[0], { type: 'inquiry', phase: 'start', status: 0 });
  assert.deepEqual(e.filter((x) => x.type === 'inquiryDevice'), [
    { type: 'inquiryDevice', address: PHONE, name: 'Phone "\\1"\t', cod: 0x7a020c, major: 2, paired: false },
    { type: 'inquiryDevice', address: DESK, name: '', cod: 0x3e0100, major: 1, paired: false },
    { type: 'inquiryDevice', address: DESK, name: 'Desk', cod: 0x3e0100, major: 1, paired: false },
  ]);
  assert.deepEqual(e.at(-1), { type: 'inquiry', phase: 'complete', status: 0, aborted: false, found: 2 });
  // The escaping of an outside name.
  assert.ok(require('./fixture').texts.some((t) => t.includes('"name":"Phone \\"\\\\1\\"\\t"')));
});

test('stopInquiry ends the inquiry without a complete event; a failed start reports its status', async () => {
  await ready();
  sim.setBluetoothNearby([{ address: PHONE, foundAfter: 2, nameAfter: 1 }]);
  pl.startInquiry(10);
  // The phone's name is unknown while the inquiry waits for it...
  assert.equal(sim.bluetoothDevices().find((d) => d.address === PHONE).name, null);
  pl.stopInquiry();
  // ...and known again once the inquiry ended without it.
  assert.equal(sim.bluetoothDevices().find((d) => d.address === PHONE).name, 'Phone "\\1"\t');
  await new Promise((r) => setTimeout(r, 200));
  await settle();
  assert.deepEqual(events(), [{ type: 'inquiry', phase: 'start', status: 0 }]);
  assert.equal(sim.bluetoothInquiries().stopped >= 1, true);
  clear();
  sim.withFailure('IOBluetoothDeviceInquiry.start', 1, () => pl.startInquiry(3));
  assert.deepEqual(events(), []);
  await settle();
  assert.deepEqual(events(), [{ type: 'inquiry', phase: 'start', status: -536870174 }]);
  pl.stopInquiry();
});

test('listDevices merges paired, recent and inquiry-found devices, each once', async () => {
  await ready();
  sim.setBluetoothRecent([SPEAKER, PHONE, 'ff-ff-ff-ff-ff-ff']);
  sim.setBluetoothNearby([{ address: LAPTOP, foundAfter: 0.1 }, { address: DESK, foundAfter: 0.2 }]);
  pl.startInquiry(1);
  await waitForEvent('inquiry', { phase: 'complete' });
  const list = pl.listDevices();
  assert.deepEqual(list.map((d) => Object.keys(d)), list.map(() => ['address', 'name', 'paired', 'connected', 'classOfDevice', 'major', 'recent', 'inquiry']));
  const byAddress = Object.fromEntries(list.map((d) => [d.address, d]));
  assert.equal(list.length, 4);
  // Paired and found by the inquiry: once, paired and inquiry true.
  assert.deepEqual(byAddress[LAPTOP], { address: LAPTOP, name: 'Laptop', paired: true, connected: false, classOfDevice: 0x5a010c, major: 1, recent: false, inquiry: true });
  // Paired and recent: once, from the paired list.
  assert.equal(byAddress[SPEAKER].recent, false);
  assert.equal(byAddress[SPEAKER].paired, true);
  // Recent only.
  assert.deepEqual(byAddress[PHONE], { address: PHONE, name: 'Phone "\\1"\t', paired: false, connected: false, classOfDevice: 0x7a020c, major: 2, recent: true, inquiry: false });
  // Found only by the inquiry.
  assert.deepEqual(byAddress[DESK], { address: DESK, name: 'Desk', paired: false, connected: false, classOfDevice: 0x3e0100, major: 1, recent: false, inquiry: true });
  // The paired list comes first.
  assert.deepEqual(list.slice(0, 2).map((d) => d.paired), [true, true]);
  assert.equal(list[2].address, PHONE);
  assert.equal(list[3].address, DESK);
});

test('forget removes a pairing, reports missing devices and a missing remove operation', async () => {
  await ready();
  const cases = [
    { address: LAPTOP, expect: { ok: true, status: 0, wasPaired: true, stillPaired: false, found: true } },
    { address: 'zz-zz-zz-zz-zz-zz', expect: { ok: false, status: ERROR, wasPaired: false, stillPaired: false, found: false } },
    { address: SPEAKER, remove: { present: false }, expect: { ok: false, status: UNSUPPORTED, wasPaired: true, stillPaired: true, found: true } },
    { address: SPEAKER, remove: { returnLength: 0 }, expect: { ok: true, status: 0, wasPaired: true, stillPaired: false, found: true } },
    { address: PHONE, remove: { returnLength: 2, status: -5 }, expect: { ok: true, status: 0, wasPaired: false, stillPaired: false, found: true } },
    { address: DESK, remove: { returnLength: 8, status: -536870203 }, expect: { ok: false, status: -536870203, wasPaired: false, stillPaired: false, found: true } },
  ];
  for (const c of cases) {
    clear();
    sim.setBluetoothRemove({ present: true, returnLength: 4, status: 0, ...c.remove });
    assert.deepEqual(pl.forget(c.address), { ok: true, pending: true });
    await settle();
    assert.deepEqual(events(), [{ type: 'forget', address: c.address, ...c.expect }], c.address);
  }
  for (const bad of [undefined, '', 'aa-bb', 1234567890123, ['10-20-30-40-50-60']]) {
    assert.throws(() => pl.forget(bad), { message: 'forget(address) needs a Bluetooth address' });
  }
  // A connected device is disconnected first.
  sim.setBluetoothDevice({ address: LAPTOP, paired: true });
  pl.connect(LAPTOP);
  await waitForEvent('subscribed');
  await waitFor(() => !pl.isConnecting());
  pl.forget(LAPTOP);
  await waitForEvent('forget');
  assert.equal(sim.bluetoothDevices().find((d) => d.address === LAPTOP).connected, false);
  pl.disconnect();
});

test('diagnostics: the controller, the preference and the published record in ascending order', async () => {
  await ready();
  let d = pl.diagnostics();
  assert.deepEqual(Object.keys(d), ['classOfDevice', 'name', 'address', 'discoverable', 'attributes']);
  assert.deepEqual(d.attributes, []);
  assert.equal(d.name, 'Panevo Mac');
  await started('Couch');
  d = pl.diagnostics();
  assert.deepEqual(Object.keys(d), ['classOfDevice', 'name', 'address', 'discoverable', 'handle', 'serviceName', 'attributes']);
  assert.equal(d.classOfDevice, 0x002540);
  assert.equal(typeof d.handle, 'number');
  assert.equal(d.serviceName, 'Keyboard');
  const ids = d.attributes.map((a) => parseInt(a.slice(2, 6), 16));
  assert.deepEqual(ids, [...ids].sort((a, b) => a - b));
  for (const id of [0x0001, 0x0004, 0x0005, 0x0006, 0x0009, 0x000d, 0x0100, 0x0101, 0x0102, 0x0200, 0x0201, 0x0202,
    0x0203, 0x0204, 0x0205, 0x0206, 0x0207, 0x0209, 0x020a, 0x020c, 0x020d, 0x020e]) assert.ok(ids.includes(id), id.toString(16));
  assert.ok(d.attributes.includes('0x0001 type=6 size=3'));
  assert.ok(d.attributes.every((a) => /^0x[0-9A-F]{4} type=\d+ size=\d+$/.test(a)));
  assert.ok(d.attributes.includes(`0x0101 type=4 size=${'Couch'.length}`));
  // Without a controller.
  sim.setBluetoothController({ present: false });
  assert.equal(pl.isSupported(), false);
  assert.equal(pl.classOfDevice(), 0);
  d = pl.diagnostics();
  assert.deepEqual([d.classOfDevice, d.name, d.address], [0, '', '']);
  sim.setBluetoothController({ present: true });
  assert.equal(pl.isSupported(), true);
  assert.equal(pl.classOfDevice(), 0x002540);
});

test('discoverable and connectable through the preference functions found by name', async () => {
  await ready();
  sim.setBluetoothPreferences({ discoverable: false, connectable: true });
  assert.equal(pl.getDiscoverable(), false);
  assert.equal(pl.setDiscoverable(true), true);
  assert.equal(pl.getDiscoverable(), true);
  assert.equal(pl.diagnostics().discoverable, true);
  assert.equal(pl.setDiscoverable('yes'), true);  // not a boolean: false
  assert.equal(sim.bluetoothPreferences().discoverable, false);
  assert.equal(pl.getConnectable(), true);
  assert.equal(pl.setConnectable(false), true);
  assert.equal(pl.getConnectable(), false);
  assert.equal(pl.setConnectable(), true);
  assert.equal(sim.bluetoothPreferences().connectable, false);
});

// The functions are looked up once per process, so the absent case runs in a process of its own.
test('without the preference functions: getters answer null, setters false, nothing thrown', () => {
  const { execFileSync } = require('child_process');
  const script = `
    const sim = require(${JSON.stringify(require.resolve('../helpers/sim'))});
    const names = ['IOBluetoothPreferenceGetDiscoverableState', 'IOBluetoothPreferenceSetDiscoverableState',
      'IOBluetoothPreferenceGetConnectableState', 'IOBluetoothPreferenceSetConnectableState'];
    for (const n of names) sim.setPrivateSymbolPresent(n, false);
    const pl = sim.loadAddon('peripheral_link');
    const answers = [pl.getDiscoverable(), pl.setDiscoverable(true), pl.getConnectable(), pl.setConnectable(true),
      pl.diagnostics().discoverable, pl.getDiscoverable()];
    for (const n of names) sim.setPrivateSymbolPresent(n, true);
    answers.push(pl.getDiscoverable(), pl.setConnectable(false));
    const symbols = sim.privateSymbols();
    console.log(JSON.stringify({ answers, lookups: names.map((n) => symbols[n].lookups), prefs: sim.bluetoothPreferences() }));`;
  const out = JSON.parse(execFileSync(process.execPath, ['-e', script], { env: process.env, encoding: 'utf8' }));
  // Still missing after the symbols came back: a missing function stays missing.
  assert.deepEqual(out.answers, [null, false, null, false, null, null, null, false]);
  assert.deepEqual(out.lookups, [1, 1, 1, 1]);
  assert.equal(out.prefs.sets, 0);
});
