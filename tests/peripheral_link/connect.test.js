'use strict';
// The outbound connection: the connect procedure's events and attempts against devices that
// accept, refuse, fail a request or never answer a phase; disconnect at its checkpoints; late
// completions after an expired wait; the bound on a device that answers nothing.
const test = require('node:test');
const assert = require('node:assert/strict');
const { sim, pl, events, clear, waitFor, waitForEvent, fresh, settle, started } = require('./fixture');

const DESK = 'a1-b2-c3-d4-e5-f6';
const OTHER = '0c-1d-2e-3f-40-51';
const NOT_PERMITTED = -536870174;
const TIMEOUT = -536870186;
const ERROR = -536870212;
// Phases that belong to the connect procedure (the channel callbacks are the link's own).
const PROCEDURE = new Set(['connect', 'connected', 'subscribed', 'authentication', 'pairing']);

// A fresh link, published, with the desk computer paired and known, at time scale `scale`.
async function ready(scale = 0.05) {
  await fresh();
  sim.setTimeScale(scale);
  sim.setBluetoothDevice({ address: DESK, name: 'Desk "PC"', classOfDevice: 0x5a020c, paired: true });
  sim.setBluetoothDevice({ address: OTHER, name: 'Other', classOfDevice: 0x7a020c, paired: true });
  await started();
  clear();
}

// The procedure has ended and every delayed completion of the stand-in has run and arrived.
async function ended(address = DESK) {
  await waitFor(() => !pl.isConnecting(), 'the procedure to end');
  await waitFor(() => sim.bluetoothPhaseCalls(address).pendingCompletions === 0, 'completions delivered');
  await settle();
}

// "type phase-or-error" of each procedure event, in order.
function outline(list = events()) {
  return list.filter((e) => PROCEDURE.has(e.type)).map((e) => [e.type, e.phase ?? e.error].filter(Boolean).join(' '));
}

async function connectedOnce(address = DESK) {
  clear();
  assert.equal(pl.connect(address), true);
  await waitForEvent('subscribed', { outbound: true });
  await ended(address);
  assert.equal(pl.isConnected(), true);
  pl.disconnect();
  await waitForEvent('disconnected');
  await settle();
}

test('a paired device that accepts everything: the events of a successful connect, in order', async () => {
  await ready();
  assert.equal(pl.connect(DESK), true);
  assert.equal(pl.isConnecting(), true);
  await waitForEvent('subscribed', { outbound: true });
  await ended();
  const e = events().filter((x) => x.type !== 'channelClosed');
  assert.deepEqual(e.map((x) => [x.type, x.phase ?? x.psm ?? '']), [
    ['connect', 'start'], ['connect', 'acl-request'], ['connect', 'acl'], ['authentication', 'start'],
    ['authentication', 'finished'], ['connect', 'control-request'], ['channelOpenComplete', 17],
    ['channelOpenComplete', 19], ['connected', ''], ['subscribed', 19],
  ]);
  assert.deepEqual(e[0], { type: 'connect', ok: true, phase: 'start', address: DESK, paired: true, name: 'Desk "PC"' });
  assert.deepEqual(e[1], { type: 'connect', phase: 'acl-request', status: 0 });
  assert.deepEqual(e[3], { type: 'authentication', address: DESK, phase: 'start', attempt: 1, paired: true });
  assert.deepEqual(e[4], { type: 'authentication', address: DESK, phase: 'finished', status: 0, timedOut: false, paired: true });
  assert.deepEqual(e[8], { type: 'connected', address: DESK, outbound: true, attempt: 1, controlMtu: 672, interruptMtu: 672 });
  assert.deepEqual(e[9], { type: 'subscribed', psm: 19, subscribers: 1, device: DESK, outbound: true });
  assert.equal(pl.isConnected(), true);
  assert.equal(pl.isConnecting(), false);
  // Reports now flow over the outbound interrupt channel.
  const interrupt = sim.l2capChannels().find((c) => c.open && c.psm === 19 && c.outbound);
  assert.ok(interrupt);
  pl.sendConsumer(0xe9);
  assert.deepEqual(sim.hostReceivedHex(interrupt.id), ['a102e900']);
  // Disconnect while connected: unsubscribed, then disconnected; the baseband goes down.
  clear();
  assert.equal(pl.disconnect(), true);
  await waitForEvent('disconnected');
  assert.deepEqual(events().map((x) => x.type).slice(0, 2), ['unsubscribed', 'disconnected']);
  assert.equal(pl.isConnected(), false);
  await settle();
  assert.equal(sim.bluetoothDevices().find((d) => d.address === DESK).connected, false);
  // Disconnect while not connected: only "disconnected".
  await settle();
  clear();
  pl.disconnect();
  await settle();
  assert.deepEqual(events(), [{ type: 'disconnected' }]);
});

test('connect refuses short addresses, reports unknown ones and a second request', async () => {
  await ready();
  for (const bad of [undefined, 'ab', 'aa-bb-cc-d', 42, null, { toString: () => DESK }]) {
    assert.throws(() => pl.connect(bad), { message: 'connect(address) needs a Bluetooth address' });
  }
  assert.equal(pl.isConnecting(), false);
  // 17 bytes that the platform's lookup finds no device for.
  assert.equal(pl.connect('zz-zz-zz-zz-zz-zz'), true);
  await ended();
  assert.deepEqual(events(), [{ type: 'connect', ok: false, error: 'bad-address', address: 'zz-zz-zz-zz-zz-zz' }]);
  // Longer than 255 bytes: the first 255 are the address.
  clear();
  pl.connect('x'.repeat(300));
  await ended();
  assert.equal(events()[0].address, 'x'.repeat(255));

  clear();
  sim.scriptBluetoothPhases(DESK, { connection: [{ result: 'accept', delay: 2 }] });
  pl.connect(DESK);
  pl.connect(OTHER);
  assert.equal(pl.isConnecting(), true);
  await waitForEvent('subscribed');
  await ended();
  assert.deepEqual(events()[0], { type: 'connect', ok: false, error: 'already-connecting' });
  assert.equal(events().filter((e) => e.type === 'connect' && e.phase === 'start').length, 1);
  assert.equal(events().find((e) => e.type === 'connected').address, DESK);
});

test('failed attempts: statuses, attempt numbers and the timeout after the second', async () => {
  const cases = [
    {
      name: 'baseband refused twice',
      script: { connection: [{ result: 'refuse', status: -536870195 }, { result: 'fail-request', status: 4 }] },
      outline: ['connect start', 'connect acl-request', 'connect acl', 'connect control', 'connect acl-request',
        'connect acl', 'connect control', 'connect timeout'],
      failures: [['control', 1, -536870195], ['control', 2, 4]],
    },
    {
      name: 'baseband fails once, then connects: authentication counts from the attempt that got past it',
      script: { connection: [{ result: 'fail-request', status: ERROR }] },
      outline: ['connect start', 'connect acl-request', 'connect acl', 'connect control', 'connect acl-request',
        'connect acl', 'authentication start', 'authentication finished', 'connect control-request', 'connected',
        'subscribed'],
      failures: [['control', 1, ERROR]],
      authAttempt: 1,
      connectedAttempt: 2,
    },
    {
      name: 'authentication refused, then control channel refused',
      script: { authentication: [{ result: 'refuse', status: -536870206 }], control: [{ result: 'refuse', status: -536870195 }] },
      outline: ['connect start', 'connect acl-request', 'connect acl', 'authentication start', 'authentication finished',
        'connect control', 'connect acl-request', 'connect acl', 'authentication start', 'authentication finished',
        'connect control-request', 'connect control', 'connect timeout'],
      failures: [['control', 1, NOT_PERMITTED], ['control', 2, -536870195]],
    },
    {
      name: 'control request fails, then interrupt channel refused',
      script: { control: [{ result: 'fail-request', status: -536870203 }], interrupt: [{ result: 'refuse', status: -536870195 }] },
      outline: ['connect start', 'connect acl-request', 'connect acl', 'authentication start', 'authentication finished',
        'connect control-request', 'connect control', 'connect acl-request', 'connect acl', 'authentication start',
        'authentication finished', 'connect control-request', 'connect interrupt', 'connect timeout'],
      failures: [['control', 1, -536870203], ['interrupt', 2, -536870195]],
    },
  ];
  for (const c of cases) {
    await ready();
    sim.scriptBluetoothPhases(DESK, c.script);
    pl.connect(DESK);
    await ended();
    assert.deepEqual(outline(), c.outline, c.name);
    const failures = events().filter((e) => e.type === 'connect' && e.ok === false && e.attempt);
    assert.deepEqual(failures.map((e) => [e.phase, e.attempt, e.status]), c.failures, c.name);
    if (c.authAttempt) assert.equal(events().find((e) => e.type === 'authentication').attempt, c.authAttempt);
    if (c.connectedAttempt) assert.equal(events().find((e) => e.type === 'connected').attempt, c.connectedAttempt);
    if (!c.connectedAttempt) {
      assert.deepEqual(events().at(-1).type === 'connect' ? events().at(-1) : events().filter((e) => e.type === 'connect').at(-1),
        { type: 'connect', ok: false, error: 'timeout', address: DESK });
      // Every channel the procedure opened is closed again, and nothing is installed.
      assert.equal(pl.isConnected(), false);
      assert.ok(sim.l2capChannels().every((ch) => !ch.open), c.name);
    }
  }
});

test('an authentication that never ends times out and is reported with timedOut', async () => {
  await ready(0.005);
  sim.scriptBluetoothPhases(DESK, { authentication: ['stall'] });
  pl.connect(DESK);
  await ended();
  // The stalled call holds the main thread past the 90 s limit, so that limit always expires
  // first; what the second attempt meets depends on how soon the main thread is free again.
  const finished = events().find((e) => e.type === 'authentication' && e.phase === 'finished');
  assert.deepEqual(finished, { type: 'authentication', address: DESK, phase: 'finished', status: TIMEOUT, timedOut: true, paired: true });
  const failure = events().find((e) => e.type === 'connect' && e.attempt);
  assert.deepEqual(failure, { type: 'connect', ok: false, phase: 'control', attempt: 1, status: NOT_PERMITTED });
});

test('a device that answers nothing: the procedure ends within its bounds', async () => {
  const scale = 0.02;
  await ready(scale);
  sim.setBluetoothPhaseDefault(DESK, 'connection', 'stall');
  const began = process.hrtime.bigint();
  pl.connect(DESK);
  await waitFor(() => !pl.isConnecting() && events().some((e) => e.type === 'connect' && e.ok === false),
    'the procedure to end', 30000);
  const seconds = Number(process.hrtime.bigint() - began) / 1e9;
  // Lookup 5 s; per attempt 5 + 8 for the baseband, 90 for authentication, 5 + 8 per channel and
  // the pause of 1 s: everything the procedure may wait, at the time scale.
  const bound = (5 + 2 * (5 + 8 + 90 + 5 + 8 + 5 + 8 + 1)) * scale;
  assert.ok(seconds <= bound + 1, `ended after ${seconds}s, bound ${bound}s`);
  assert.deepEqual(events().filter((e) => e.type === 'connect' && e.phase === 'acl').map((e) => e.status), [TIMEOUT, TIMEOUT]);
  assert.deepEqual(events().at(-1), { type: 'connect', ok: false, error: 'timeout', address: DESK });
  assert.equal(sim.bluetoothPhaseCalls(DESK).connection, 2);
});

test('a late completion after an expired wait reaches a live object and changes nothing', async () => {
  await ready(0.02);
  // Attempt 1's baseband completes 40 s after its request, long past the 8 s wait; attempt 2's
  // request fails at once, so the procedure ends before the late completion arrives.
  sim.scriptBluetoothPhases(DESK, { connection: [{ result: 'accept', delay: 40 }, { result: 'fail-request', status: ERROR }] });
  pl.connect(DESK);
  // The procedure's last event reaches JavaScript after the procedure has ended: wait for it too.
  await waitFor(() => !pl.isConnecting() && events().some((e) => e.type === 'connect' && e.ok === false),
    'the procedure to end');
  assert.equal(sim.bluetoothPhaseCalls(DESK).pendingCompletions, 1, 'the late completion is still to come');
  const before = events().length;
  await ended();
  assert.equal(events().length, before, 'no event from the late completion');
  assert.equal(pl.isConnected(), false);
  assert.equal(pl.isConnecting(), false);
  assert.deepEqual(events().filter((e) => e.type === 'connect' && e.attempt).map((e) => e.status), [TIMEOUT, ERROR]);
  // The object still works.
  await connectedOnce();
});

// disconnect() at the procedure's checkpoints. During the baseband wait the procedure ends right
// after that phase, silently. During a channel wait the teardown takes the baseband down under
// it, the channel never completes, and the procedure ends at the start of the next attempt with
// the timeout event; in the pause before an attempt it ends there at once. Nothing is installed,
// and a later connect works.
test('disconnect at each checkpoint ends the procedure and a later connect works', async () => {
  // The waits last 6 s of the 8 s limit at scale 0.1, so the disconnect that follows the event
  // arrives while they last. (Authentication holds the main thread, which is the JavaScript
  // thread: a disconnect cannot come during it, only before or after.)
  const cases = [
    { name: 'baseband wait', script: { connection: [{ result: 'accept', delay: 6 }] }, on: ['connect', 'acl-request'], after: ['connect acl'] },
    { name: 'control channel wait', script: { control: [{ result: 'accept', delay: 6 }] }, on: ['connect', 'control-request'], after: ['connect control', 'connect timeout'] },
    { name: 'interrupt channel wait', script: { interrupt: [{ result: 'accept', delay: 6 }] }, on: ['channelOpenComplete', 17], after: ['connect interrupt', 'connect timeout'] },
    {
      name: 'pause before attempt 2',
      scale: 0.5,
      script: { connection: [{ result: 'fail-request', status: ERROR }] },
      on: ['connect', 'control'],
      after: ['connect timeout'],
    },
  ];
  const { record } = require('./fixture');
  for (const c of cases) {
    await ready(c.scale ?? 0.1);
    sim.scriptBluetoothPhases(DESK, c.script);
    let seen = -1;
    pl.onEvent((text) => {
      record(text);
      const e = JSON.parse(text);
      if (seen < 0 && e.type === c.on[0] && (e.phase ?? e.psm) === c.on[1]) {
        seen = events().length;
        pl.disconnect();
      }
    });
    pl.connect(DESK);
    await ended();
    await waitForEvent('disconnected');
    pl.onEvent(record);
    assert.ok(seen >= 0, c.name);
    const afterwards = outline(events().slice(seen));
    assert.deepEqual(afterwards, c.after, c.name);
    assert.equal(pl.isConnecting(), false, c.name);
    assert.equal(pl.isConnected(), false, c.name);
    assert.ok(sim.l2capChannels().every((ch) => !ch.open), `${c.name}: channels closed`);
    sim.scriptBluetoothPhases(DESK, { connection: [], authentication: [], control: [], interrupt: [] });
    await connectedOnce();
  }
});
