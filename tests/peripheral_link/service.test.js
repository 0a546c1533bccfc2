'use strict';
// Publishing the HID service, the incoming channels and stop, checked from outside: the events
// as JavaScript receives them and the effects on the simulated Mac's Bluetooth world.
const test = require('node:test');
const assert = require('node:assert');
const { sim, pl, TABLET, texts, events, clear, waitForEvent, fresh, settle, started, hostConnected } = require('./fixture');

test.beforeEach(fresh);

test('start() publishes "Panevo", sets the class of device and listens on 17 and 19, in order', async () => {
  assert.strictEqual(pl.start(), true);
  await waitForEvent('advertising');
  const handle = sim.sdpRecords()[0].handle;
  assert.deepStrictEqual(texts, [
    '{"type":"state","state":"poweredOn"}',
    '{"type":"classOfDevice","status":0,"cod":"0x002540"}',
    `{"type":"sdp","ok":true,"handle":${handle},"name":"Panevo"}`,
    '{"type":"listening","control":true,"interrupt":true}',
    '{"type":"advertising","ok":true,"transport":"classic","name":"Panevo"}',
  ]);
  assert.strictEqual(pl.isAdvertising(), true);
  assert.strictEqual(pl.isConnected(), false);
  const controller = sim.bluetoothController();
  assert.strictEqual(controller.classOfDevice, 0x002540);
  assert.strictEqual(controller.classOfDeviceInterval, 43200);
});

test('a second start only answers "already"; the record keeps the first name', async () => {
  await started('First');
  const before = sim.sdpRecords();
  clear();
  pl.start('Second');
  await settle();
  assert.deepStrictEqual(texts, ['{"type":"sdp","ok":true,"already":true}']);
  assert.deepStrictEqual(sim.sdpRecords(), before);
  assert.ok(before[0].bytes.includes(Buffer.from('First')));
});

test('start names: missing, empty or not a string give "Panevo"; longer names keep 127 bytes', async () => {
  const cases = [
    [[], 'Panevo'],
    [[''], 'Panevo'],
    [[42], 'Panevo'],
    [[{ toString() { throw new Error('no'); } }], 'Panevo'],
    [['Kéyboard "1"\t\\'], 'Kéyboard "1"\t\\'],
    [['n'.repeat(300)], 'n'.repeat(127)],
  ];
  for (const [args, name] of cases) {
    await fresh();
    pl.start(...args);
    const e = await waitForEvent('advertising', { ok: true });
    assert.strictEqual(e.name, name);
  }
});

test('stop() while idle emits exactly one event', async () => {
  assert.strictEqual(pl.stop(), true);
  await settle();
  assert.deepStrictEqual(texts, ['{"type":"advertising","ok":false,"stopped":true}']);
});

test('stop withdraws the record and the registrations, and leaves no platform object alive', async () => {
  const live = sim.liveObjects();
  await started();
  await hostConnected();
  pl.stop();
  await waitForEvent('advertising', { stopped: true });
  await settle();
  assert.deepStrictEqual(sim.sdpRecords(), []);
  assert.strictEqual(pl.isAdvertising(), false);
  assert.strictEqual(pl.isConnected(), false);
  assert.strictEqual(sim.hostOpenChannel(TABLET, 17), 0, 'nothing listens any more');
  assert.ok(sim.l2capChannels().every((c) => !c.open));
  assert.deepStrictEqual(sim.liveObjects(), live);
});

test('no controller: state "unsupported", start reports no-controller and publishes nothing', async () => {
  sim.setBluetoothController({ present: false });
  assert.strictEqual(pl.state(), 'unsupported');
  pl.start();
  await settle();
  assert.deepStrictEqual(texts, ['{"type":"error","code":"no-controller"}']);
  assert.strictEqual(pl.isAdvertising(), false);
  assert.deepStrictEqual(sim.sdpRecords(), []);
});

test('a powered-off controller is "poweredOff"; the refused class of device is reported and start goes on', async () => {
  sim.setBluetoothController({ powerState: 0 });
  assert.strictEqual(pl.state(), 'poweredOff');
  await started();
  assert.deepStrictEqual(events().slice(0, 2), [
    { type: 'state', state: 'poweredOff' },
    { type: 'classOfDevice', status: -536870195, cod: '0x002540' },
  ]);
  assert.strictEqual(pl.isAdvertising(), true);
});

test('class-of-device failures: a status or an exception, and start goes on either way', async () => {
  const cases = [
    ['IOBluetoothHostController.setClassOfDevice', '{"type":"classOfDevice","status":-536870212,"cod":"0x002540"}'],
    ['IOBluetoothHostController.setClassOfDevice.exception',
      '{"type":"error","code":"class-of-device-exception","message":"IOBluetoothHostController.setClassOfDevice failed"}'],
    ['IOBluetoothHostController.setClassOfDevice.exceptionWithoutReason',
      '{"type":"error","code":"class-of-device-exception","message":""}'],
  ];
  for (const [op, text] of cases) {
    await fresh();
    sim.setFailure(op, 1);
    await started();
    assert.strictEqual(texts[1], text, op);
    assert.strictEqual(pl.isAdvertising(), true, op);
  }
});

test('publishing failures end start with "sdp" ok false and sdp-publish-failed; nothing is published', async () => {
  const cases = [
    ['IOBluetoothSDPServiceRecord.publishedServiceRecordWithDictionary',
      '{"type":"sdp","ok":false,"error":"publishedServiceRecordWithDictionary returned nil"}'],
    ['IOBluetoothSDPServiceRecord.publishedServiceRecordWithDictionary.exception',
      '{"type":"sdp","ok":false,"error":"IOBluetoothSDPServiceRecord.publishedServiceRecordWithDictionary failed"}'],
    ['IOBluetoothSDPServiceRecord.publishedServiceRecordWithDictionary.exceptionWithoutReason',
      '{"type":"sdp","ok":false,"error":"NSException"}'],
  ];
  for (const [op, text] of cases) {
    await fresh();
    sim.setFailure(op, 1);
    pl.start();
    await waitForEvent('error', { code: 'sdp-publish-failed' });
    await settle();
    assert.deepStrictEqual(texts.slice(2), [text, '{"type":"error","code":"sdp-publish-failed"}'], op);
    assert.strictEqual(pl.isAdvertising(), false);
    assert.deepStrictEqual(sim.sdpRecords(), []);
    assert.strictEqual(sim.hostOpenChannel(TABLET, 17), 0, 'no registration');
  }
});

test('a failed registration leaves that PSM unaccepted and says so in "listening"', async () => {
  for (const psm of [17, 19]) {
    await fresh();
    sim.setFailure(`IOBluetoothL2CAPChannel.registerForChannelOpenNotifications.${psm}`, 1);
    await started();
    const listening = events().find((e) => e.type === 'listening');
    assert.deepStrictEqual(listening, { type: 'listening', control: psm !== 17, interrupt: psm !== 19 });
    assert.strictEqual(sim.hostOpenChannel(TABLET, psm), 0);
    assert.notStrictEqual(sim.hostOpenChannel(TABLET, psm === 17 ? 19 : 17), 0);
  }
});

test('a host device opening 17 then 19: channelOpen, channelOpen, subscribed; connected only after 19', async () => {
  await started();
  clear();
  const control = sim.hostOpenChannel(TABLET, 17);
  await waitForEvent('channelOpen');
  assert.strictEqual(pl.isConnected(), false);
  const interrupt = sim.hostOpenChannel(TABLET, 19);
  await waitForEvent('subscribed');
  assert.ok(control > 0 && interrupt > 0);
  assert.deepStrictEqual(texts, [
    `{"type":"channelOpen","psm":17,"device":"${TABLET}","name":"Panevo Tablet"}`,
    `{"type":"channelOpen","psm":19,"device":"${TABLET}","name":"Panevo Tablet"}`,
    `{"type":"subscribed","psm":19,"subscribers":1,"device":"${TABLET}"}`,
  ]);
  assert.strictEqual(pl.isConnected(), true);
});

test('names and addresses from outside are escaped byte for byte in event text', async () => {
  const address = '0a-0b-0c-0d-0e-0f';
  sim.setBluetoothDevice({ address, name: 'A"B\\C\tD\u0001E\nF\rG\u001bH\u007fI ✓ é' });
  await started();
  clear();
  sim.hostOpenChannel(address, 17);
  await waitForEvent('channelOpen');
  assert.strictEqual(texts[0],
    `{"type":"channelOpen","psm":17,"device":"${address}","name":"A\\"B\\\\C\\tD\\u0001E\\nF\\rG\\u001bH\u007fI ✓ é"}`);
  assert.strictEqual(events()[0].name, 'A"B\\C\tD\u0001E\nF\rG\u001bH\u007fI ✓ é');
  sim.setBluetoothDevice({ address, name: null });
  sim.hostOpenChannel(address, 19);
  await waitForEvent('subscribed');
  assert.strictEqual(events()[1].name, '', 'a device without a name gives an empty name');
});

test('closing the interrupt channel: channelClosed, unsubscribed, disconnected; control alone: channelClosed', async () => {
  await started();
  const { control, interrupt } = await hostConnected();
  clear();
  sim.hostCloseChannel(interrupt);
  await waitForEvent('disconnected');
  await settle();
  assert.deepStrictEqual(texts, [
    '{"type":"channelClosed","psm":19}',
    '{"type":"unsubscribed","psm":19,"subscribers":0}',
    '{"type":"disconnected","reason":"interrupt-closed"}',
  ]);
  assert.strictEqual(pl.isConnected(), false);
  clear();
  sim.hostCloseChannel(control);
  await waitForEvent('channelClosed');
  await settle();
  assert.deepStrictEqual(texts, ['{"type":"channelClosed","psm":17}']);
});

test('a second control channel replaces the first; closing the replaced one is only reported', async () => {
  await started();
  const first = sim.hostOpenChannel(TABLET, 17);
  const second = sim.hostOpenChannel(TABLET, 17);
  await settle();
  clear();
  sim.hostCloseChannel(first);
  await waitForEvent('channelClosed');
  sim.hostSend(second, '60');
  await waitForEvent('control');
  assert.deepStrictEqual(sim.hostReceivedHex(second), ['a001'], 'replies go to the newer channel');
});

test('a teardown step that raises: stop-exception, later steps skipped, flags cleared, stopped still sent', async () => {
  await started();
  await hostConnected();
  clear();
  sim.setFailure('IOBluetoothL2CAPChannel.closeChannel.exception', 1);
  pl.stop();
  await waitForEvent('advertising', { stopped: true });
  assert.deepStrictEqual(texts.slice(0, 2), [
    '{"type":"error","code":"stop-exception","message":"IOBluetoothL2CAPChannel.closeChannel failed"}',
    '{"type":"advertising","ok":false,"stopped":true}',
  ]);
  assert.strictEqual(pl.isAdvertising(), false);
  assert.strictEqual(pl.isConnected(), false);
  assert.strictEqual(sim.sdpRecords().length, 1, 'the record step came after the one that raised');
  // A later stop finishes the teardown.
  clear();
  pl.stop();
  await waitForEvent('advertising', { stopped: true });
  assert.deepStrictEqual(sim.sdpRecords(), []);
});

test('write completions: an error is reported with its PSM and status, success is silent', async () => {
  await started();
  const { control } = await hostConnected();
  clear();
  pl.sendConsumer(1);
  sim.setFailure('IOBluetoothL2CAPChannel.writeAsync.completion', 1);
  pl.sendConsumer(2);
  pl.sendConsumer(3);
  sim.hostSend(control, '20');  // reserved type: answered by nothing, a marker behind the completions
  await waitForEvent('control');
  assert.deepStrictEqual(texts, [
    '{"type":"writeError","psm":19,"status":-536870165}',
    '{"type":"control","psm":17,"data":"20"}',
  ]);
});

test('onEvent with anything but a function detaches; a second function replaces the first', async () => {
  const first = [];
  const second = [];
  pl.onEvent((t) => first.push(t));
  pl.onEvent((t) => second.push(t));
  pl.stop();
  await settle();
  assert.deepStrictEqual(first, []);
  assert.strictEqual(second.length, 1);
  for (const detach of [undefined, 5, 'x', null, {}]) {
    assert.strictEqual(pl.onEvent(detach), true);
    pl.stop();
    await settle();
  }
  assert.strictEqual(second.length, 1, 'events after detaching are dropped');
});
