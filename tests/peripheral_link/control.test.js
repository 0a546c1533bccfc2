'use strict';
// The HID control protocol as a host device sees it: every message it sends is reported, and on
// the control channel the Mac answers it.
const test = require('node:test');
const assert = require('node:assert');
const { sim, pl, TABLET, texts, clear, waitForEvent, fresh, settle, started, hostConnected } = require('./fixture');

test.beforeEach(fresh);

// Sends each message on the control channel and answers the replies written meanwhile.
async function exchange(control, message) {
  const before = sim.hostReceived(control).length;
  clear();
  sim.hostSend(control, message);
  await waitForEvent('control');
  await settle();
  return sim.hostReceived(control, before).map((p) => `${p.data.toString('hex')}${p.sync ? '' : ' (async)'}`);
}

test('control messages and their answers', async () => {
  await started();
  const { control } = await hostConnected();
  pl.sendKey({ modifiers: 2, keycodes: [4, 5, 6, 7, 8, 9, 10] });
  pl.sendMouseAbs({ x: 300, y: 2, buttons: 1 });
  await settle();
  const cases = [
    ['4101', ['a101020004050607080' + '9']],   // GET_REPORT input, ID 1: the last keyboard payload
    ['4103', ['a103012c010200']],               // ID 3
    ['4104', ['a10400000000']],                 // ID 4: never sent, zeros
    ['4102', ['a1020000']],
    ['49011000', ['a101020004050607080' + '9']], // size flag and buffer size ignored
    ['4301', ['03']],                           // feature report of a known ID: unsupported
    ['4201', ['03']],                           // output report
    ['4001', ['03']],                           // other report type
    ['4107', ['02']],                           // unknown report ID
    ['4100', ['02']],
    ['41', ['02']],                             // no report ID
    ['4307', ['02']],                           // unknown ID before the type check
    ['50', ['00']], ['5f0102', ['00']],         // SET_REPORT: data ignored
    ['60', ['a001']],                           // GET_PROTOCOL: report mode at first
    ['70', ['00']], ['60', ['a000']],           // SET_PROTOCOL boot
    ['7f', ['00']], ['60', ['a001']],           // parameter AND 1
    ['7e', ['00']], ['6f', ['a000']],
    ['71', ['00']],
    ['10', []], ['14', []], ['1f', []],         // other HID_CONTROL operations
    ['00', []], ['02', []], ['20', []], ['3f', []], ['80', []], ['90', []], ['a1', []], ['a2ff', []], ['ff', []],
  ];
  for (const [message, replies] of cases) {
    assert.deepStrictEqual(await exchange(control, message), replies, message);
    assert.deepStrictEqual(texts, [`{"type":"control","psm":17,"data":"${message}"}`], message);
  }
});

test('virtual cable unplug: reported, the baseband closes, no reply', async () => {
  await started();
  const { control } = await hostConnected();
  clear();
  sim.hostSend(control, '15');
  await waitForEvent('disconnected');
  await settle();
  assert.deepStrictEqual(texts.slice(0, 2), ['{"type":"control","psm":17,"data":"15"}', '{"type":"virtualCableUnplug"}']);
  assert.ok(texts.includes('{"type":"unsubscribed","psm":19,"subscribers":0}'));
  assert.strictEqual(pl.isConnected(), false);
  assert.deepStrictEqual(sim.hostReceived(control), []);
  assert.strictEqual(sim.bluetoothDevices().find((d) => d.address === TABLET).connected, false);
  assert.ok(sim.l2capChannels().every((c) => !c.open));
});

test('data on the interrupt channel is only reported; an empty message produces nothing', async () => {
  await started();
  const { control, interrupt } = await hostConnected();
  clear();
  sim.hostSend(interrupt, '4101');
  sim.hostSend(interrupt, '70');
  sim.hostSend(control, []);
  sim.hostSend(control, '20');
  await waitForEvent('control', { data: '20' });
  await settle();
  assert.deepStrictEqual(texts, [
    '{"type":"control","psm":19,"data":"4101"}',
    '{"type":"control","psm":19,"data":"70"}',
    '{"type":"control","psm":17,"data":"20"}',
  ]);
  assert.deepStrictEqual(sim.hostReceived(control), []);
  assert.deepStrictEqual(sim.hostReceived(interrupt), []);
});

test('a long message is reported whole in lowercase hex', async () => {
  await started();
  const { interrupt } = await hostConnected();
  const bytes = Buffer.from(Array.from({ length: 672 }, (_, i) => (i * 37) & 0xff));
  clear();
  sim.hostSend(interrupt, bytes);
  const e = await waitForEvent('control');
  assert.strictEqual(e.data, bytes.toString('hex'));
});

test('a refused control reply is not retried and the channel stays', async () => {
  await started();
  const { control } = await hostConnected();
  sim.setFailure('IOBluetoothL2CAPChannel.writeSync', 1);
  assert.deepStrictEqual(await exchange(control, '60'), []);
  assert.deepStrictEqual(await exchange(control, '60'), ['a001']);
});
