'use strict';
// The module frame: the exports in table order, the controller state word, pumpEvents, and
// calls with anything at all.
const test = require('node:test');
const assert = require('node:assert');
const { sim, pl, fresh, settle, record } = require('./fixture');
const { hostileArgLists, label } = require('../helpers/hostile');

test.beforeEach(fresh);

const TABLE = ['pumpEvents', 'start', 'stop', 'isAdvertising', 'isConnected', 'state', 'onEvent', 'sendMouse', 'sendKey',
  'sendConsumer', 'sendMouseAbs'];

test('the exports are functions, in table order, defined with default attributes', () => {
  const names = Object.getOwnPropertyNames(pl);
  assert.deepStrictEqual(names.slice(0, TABLE.length), TABLE);
  for (const name of names) {
    const d = Object.getOwnPropertyDescriptor(pl, name);
    assert.strictEqual(typeof d.value, 'function', name);
    assert.deepStrictEqual([d.writable, d.enumerable, d.configurable], [false, false, false], name);
  }
});

test('state follows the controller', () => {
  const cases = [
    [{ present: true, powerState: 1 }, 'poweredOn'],
    [{ present: true, powerState: 0 }, 'poweredOff'],
    [{ present: false, powerState: 1 }, 'unsupported'],
  ];
  for (const [controller, word] of cases) {
    sim.setBluetoothController(controller);
    assert.strictEqual(pl.state(), word);
  }
  sim.setFailure('IOBluetoothHostController.defaultController', 1);
  assert.strictEqual(pl.state(), 'unsupported');
});

test('pumpEvents runs at most one pending item of the main run loop, and returns at once when none is', async () => {
  await settle();
  const first = sim.postMainMarker();
  const second = sim.postMainMarker();
  assert.strictEqual(pl.pumpEvents(), true);
  assert.strictEqual(sim.mainMarkersRun(), first);
  assert.strictEqual(pl.pumpEvents(), true);
  assert.strictEqual(sim.mainMarkersRun(), second);
  const start = process.hrtime.bigint();
  assert.strictEqual(pl.pumpEvents(), true);
  assert.ok(process.hrtime.bigint() - start < 1000000000n, 'does not wait for work');
});

test('no export throws or crashes for any argument, and none throws a getter\'s exception onward', async () => {
  const quiet = ['pumpEvents', 'isAdvertising', 'isConnected', 'state', 'sendMouse', 'sendKey', 'sendConsumer',
    'sendMouseAbs', 'start', 'stop', 'onEvent'];
  for (const args of hostileArgLists(2)) {
    for (const name of quiet) {
      const result = pl[name](...args);
      assert.ok(typeof result === 'boolean' || typeof result === 'string', `${name}(${label(args)})`);
    }
  }
  pl.onEvent(record);
  pl.stop();
  await settle();
});

test('the environment\'s clean-up withdraws the service and closes the channels (a worker that ends)', async () => {
  const { Worker } = require('worker_threads');
  // A worker loads the add-on and starts it; its Bluetooth work runs on the main thread, whose
  // run loop this thread's event loop services. When the worker ends, its clean-up stops the link.
  const worker = new Worker(`
    const { parentPort, workerData } = require('worker_threads');
    const pl = require(workerData.addon);
    pl.onEvent((t) => parentPort.postMessage(t));
    pl.start('from a worker');
    parentPort.on('message', () => {});  // stays until terminated
  `, { eval: true, workerData: { addon: sim.addonPath('peripheral_link') } });
  const seen = [];
  worker.on('message', (t) => seen.push(JSON.parse(t)));
  const { waitFor } = require('./fixture');
  await waitFor(() => seen.some((e) => e.type === 'advertising'), 'the worker\'s start');
  assert.strictEqual(sim.sdpRecords().length, 1);
  const ids = sim.hostConnect('f0-99-b6-42-17-a3');
  await waitFor(() => pl.isConnected(), 'the host device');
  await worker.terminate();
  await waitFor(() => sim.sdpRecords().length === 0, 'the record withdrawn');
  await waitFor(() => !sim.l2capChannels().some((c) => c.open && (c.id === ids.control || c.id === ids.interrupt)),
    'the channels closed');
  assert.strictEqual(pl.isAdvertising(), false);
});
