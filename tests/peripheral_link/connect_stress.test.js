'use strict';
// 1,000 connects and disconnects against devices that accept, refuse or never answer, with the
// disconnect at varying moments: afterwards nothing the procedure created is left alive, no
// channel is open, no completion is pending and no thread was left behind.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { sim, pl, clear, waitFor, fresh, settle, started, events } = require('./fixture');

const ACCEPTS = '40-00-00-00-00-01';
const REFUSES = '40-00-00-00-00-02';
const STALLS = '40-00-00-00-00-03';
const DEVICES = [ACCEPTS, REFUSES, STALLS];

const threads = () => fs.readdirSync('/proc/self/task').length;
const turn = () => new Promise((resolve) => setImmediate(resolve));

test('1,000 connects and disconnects leave nothing behind', { timeout: 180000 }, async () => {
  await fresh();
  // Short limits, so that the stalled device's waits expire quickly.
  sim.setTimeScale(0.002);
  for (const address of DEVICES) sim.setBluetoothDevice({ address, name: address, classOfDevice: 0x5a020c, paired: true });
  sim.setBluetoothPhaseDefault(REFUSES, 'connection', { result: 'fail-request', status: -536870195 });
  sim.setBluetoothPhaseDefault(STALLS, 'connection', 'stall');
  await started();
  // Every thread the link and the stand-in keep exists once the first procedure has run.
  pl.connect(ACCEPTS);
  await waitFor(() => !pl.isConnecting(), 'the first procedure');
  pl.disconnect();
  await settle();
  const threadsBefore = threads();

  let connected = 0;
  for (let i = 0; i < 1000; i++) {
    await waitFor(() => !pl.isConnecting(), `procedure ${i - 1} to end`, 30000);
    clear();
    assert.equal(pl.connect(DEVICES[i % 3]), true);
    switch (i % 4) {
      case 0: break;
      case 1: await turn(); break;
      case 2: await waitFor(() => !pl.isConnecting(), `procedure ${i}`, 30000); break;
      default: for (let t = 0; t < i % 7; t++) await turn();
    }
    if (pl.isConnected()) connected++;
    pl.disconnect();
    if (events().some((e) => e.type === 'connect' && e.error === 'already-connecting')) assert.fail(`connect ${i} was refused`);
  }
  await waitFor(() => !pl.isConnecting(), 'the last procedure', 30000);
  pl.disconnect();
  for (const address of DEVICES) {
    await waitFor(() => sim.bluetoothPhaseCalls(address).pendingCompletions === 0, 'completions delivered');
  }
  await settle();
  await waitFor(() => sim.l2capChannels().every((c) => !c.open), 'channels closed');
  await settle();

  assert.ok(connected > 0, 'some connects got through');
  const live = sim.liveObjects();
  for (const type of ['IOBluetoothL2CAPChannel', 'IOBluetoothDevice', 'IOBluetoothDevicePair']) {
    assert.equal(live[type], undefined, `${type} left alive: ${live[type]}`);
  }
  assert.equal(pl.isConnected(), false);
  // (A baseband link may stay up: a disconnect during the baseband wait lets the procedure end
  // silently after that phase, and the link the device then completes is not the procedure's to
  // close. The next connect to that device finds it up and goes on from there.)
  assert.equal(threads(), threadsBefore);
  // Each kind of device was reached by a good share of the procedures (an immediate disconnect
  // ends a procedure before its first attempt).
  // (A device whose link is already up is not asked again.)
  for (const address of [REFUSES, STALLS]) assert.ok(sim.bluetoothPhaseCalls(address).connection >= 100, address);
});
