'use strict';
// Load: a host device flooding control messages while JavaScript is held busy, and start/stop
// cycles with host devices connecting in between.
const test = require('node:test');
const assert = require('node:assert');
const path = require('path');
const { Worker } = require('worker_threads');
const { sim, pl, TABLET, texts, clear, fresh, settle, started, hostConnected, waitFor } = require('./fixture');

test.beforeEach(fresh);

test('JavaScript busy during a control flood: the 64-event queue drops, every answer is still written', async () => {
  await started();
  const { control } = await hostConnected();
  await settle();
  clear();
  const messages = 3000;
  // The worker floods from its own thread while this thread blocks on the shared flag, so every
  // message waits on the main run loop until JavaScript lets go.
  const flag = new Int32Array(new SharedArrayBuffer(4));
  const worker = new Worker(`
    const { workerData } = require('worker_threads');
    const sim = require(workerData.control);
    for (let i = 0; i < workerData.messages; i++) sim.hostSend(workerData.control_id, '60');
    Atomics.store(workerData.flag, 0, 1);
    Atomics.notify(workerData.flag, 0);
  `, { eval: true, workerData: { control: path.resolve(__dirname, '../../platform/control'), control_id: control, messages, flag } });
  const woke = Atomics.wait(flag, 0, 0, 60000);
  assert.notStrictEqual(woke, 'timed-out');
  await new Promise((resolve, reject) => { worker.once('exit', resolve); worker.once('error', reject); });
  await waitFor(() => sim.hostReceived(control).length === messages, 'every answer written');
  await settle();
  assert.ok(sim.hostReceivedHex(control).every((hex) => hex === 'a001'));
  assert.ok(texts.length >= 1, 'events still arrive');
  assert.ok(texts.length < messages, `the event queue dropped (${texts.length} of ${messages} arrived)`);
  assert.ok(texts.every((t) => t === '{"type":"control","psm":17,"data":"60"}'));
  // Afterwards events flow again.
  clear();
  sim.hostSend(control, '20');
  await waitFor(() => texts.length === 1, 'the next event');
});

test('a slow event callback does not hold up the answers', async () => {
  await started();
  const { control } = await hostConnected();
  let delivered = 0;
  pl.onEvent(() => {
    delivered++;
    const until = Date.now() + 2;
    while (Date.now() < until);
  });
  for (let i = 0; i < 400; i++) sim.hostSend(control, '70');
  await waitFor(() => sim.hostReceived(control).length === 400, 'every answer written');
  await settle();
  assert.ok(delivered >= 1 && delivered < 400, `${delivered} delivered`);
});

test('start and stop 200 times with a host device connecting in between leave nothing alive', async () => {
  // The process-wide objects made on first use (the process information the button events read).
  pl.sendMouse({ buttons: 1 });
  pl.sendMouse({ buttons: 0 });
  await settle();
  const live = sim.liveObjects();
  for (let i = 0; i < 200; i++) {
    pl.start(`cycle ${i}`);
    sim.hostConnect(TABLET);
    pl.sendMouse({ dx: i % 100, buttons: i & 1 });
    // Every other cycle lets the channels arrive before the stop; the others stop with them on
    // their way.
    if (i % 2) await settle();
    pl.stop();
    if (i % 10 === 0) await settle();
  }
  await settle();
  // Channels that arrived while the Mac already held one on their PSM replaced it there without
  // closing it, so the host device may still hold some open. None of them is the Mac's any more:
  // when the host device closes them, each is only reported as closed.
  clear();
  const stillOpen = sim.l2capChannels().filter((c) => c.open);
  for (let i = 0; i < stillOpen.length; i++) {
    sim.hostCloseChannel(stillOpen[i].id);
    if (i % 32 === 31) await settle();  // within the event queue's 64
  }
  await settle();
  assert.deepStrictEqual(texts, stillOpen.map((c) => `{"type":"channelClosed","psm":${c.psm}}`));
  assert.strictEqual(pl.isAdvertising(), false);
  assert.strictEqual(pl.isConnected(), false);
  assert.deepStrictEqual(sim.sdpRecords(), []);
  assert.strictEqual(sim.hostOpenChannel(TABLET, 17), 0);
  assert.strictEqual(sim.hostOpenChannel(TABLET, 19), 0);
  assert.deepStrictEqual(sim.liveObjects(), live);
  // And it still works.
  await started();
  const { interrupt } = await hostConnected();
  pl.sendConsumer(0xE9);
  await settle();
  assert.deepStrictEqual(sim.hostReceivedHex(interrupt), ['a102e900']);
});
