'use strict';
// Pairing inside connect: numeric comparison answered through the private agent (handed over
// directly or reached through the peer), through replyUserConfirmation: on systems without the
// agent, or not at all from macOS 26 on; passkey display; refusals, time-outs and failures.
const test = require('node:test');
const assert = require('node:assert/strict');
const { sim, pl, events, clear, waitFor, waitForEvent, fresh, settle, started } = require('./fixture');

const HOST = '5c-4a-3b-2c-1d-0e';
const UNSUPPORTED = -536870201;
const TIMEOUT = -536870186;
const REFUSED = -536870165;

async function ready({ scale = 0.05, agent = { mode: 'agent' }, pairing = {}, os = [15, 3, 1] } = {}) {
  await fresh();
  sim.setTimeScale(scale);
  sim.setOSVersion(...os);
  sim.setBluetoothDevice({ address: HOST, name: 'Tablet', classOfDevice: 0x11c, paired: false });
  sim.setBluetoothPairingAgent(agent);
  sim.setBluetoothPairing(HOST, { method: 'numeric', code: 42, ...pairing });
  await started();
  clear();
}

async function ended() {
  await waitFor(() => !pl.isConnecting(), 'the procedure to end');
  await settle();
}

const pairingEvents = () => events().filter((e) => e.type === 'pairing');

test('confirmPairing with no pairing ever started: reply not sent, nothing else', async () => {
  await ready();
  assert.equal(pl.confirmPairing(false), true);
  await settle();
  assert.deepEqual(events(), [{ type: 'pairing', phase: 'confirmation-reply', sent: false, accepted: false }]);
  clear();
  for (const v of [undefined, 1, 'yes', {}, null]) pl.confirmPairing(v);
  await settle();
  assert.ok(events().every((e) => e.accepted === false && e.sent === false));
});

// Numeric comparison, answered by the user, on each way the answer can travel.
test('numeric comparison accepted or refused, with and without the private agent', async () => {
  const cases = [
    { name: 'agent handed over', agent: { mode: 'agent' }, accept: true, sent: true, via: 'agent', paired: true },
    { name: 'agent handed over, refused', agent: { mode: 'agent' }, accept: false, sent: true, via: 'agent', status: REFUSED },
    { name: 'agent through the peer', agent: { mode: 'peer' }, accept: true, sent: true, via: 'agent', paired: true },
    { name: 'agent through the peer, refused', agent: { mode: 'peer' }, accept: false, sent: true, via: 'agent', status: REFUSED },
    { name: 'no agent, macOS 15', agent: { mode: 'none' }, accept: true, sent: true, via: 'replyUserConfirmation', paired: true },
    { name: 'no agent, macOS 15, refused', agent: { mode: 'none' }, accept: false, sent: true, via: 'replyUserConfirmation', status: REFUSED },
    { name: 'no agent, macOS 26', agent: { mode: 'none' }, os: [26, 0, 0], accept: true, sent: false, status: UNSUPPORTED },
    { name: 'agent without the operation, macOS 26', agent: { mode: 'agent', responds: false }, os: [26, 1, 0], accept: true, sent: false, status: UNSUPPORTED },
    { name: 'agent without the operation, macOS 15', agent: { mode: 'agent', responds: false }, accept: true, sent: true, via: 'replyUserConfirmation', paired: true },
    { name: 'agent taking three arguments', agent: { mode: 'agent', arguments: 3 }, accept: true, sent: false, status: UNSUPPORTED },
  ];
  for (const c of cases) {
    await ready({ agent: c.agent, os: c.os });
    pl.connect(HOST);
    const request = await waitForEvent('pairing', { phase: 'numeric-comparison' });
    assert.deepEqual(request, { type: 'pairing', phase: 'numeric-comparison', confirmationRequired: true, code: 42 }, c.name);
    pl.confirmPairing(c.accept);
    await ended();
    const p = pairingEvents().map(({ type, ...rest }) => rest);
    assert.deepEqual(p[0], { phase: 'start', paired: false }, c.name);
    assert.deepEqual(p.find((e) => e.phase === 'confirmation-reply'), { phase: 'confirmation-reply', sent: c.sent, accepted: c.accept }, c.name);
    const finished = p.find((e) => e.phase === 'finished');
    assert.deepEqual(finished, { phase: 'finished', status: c.paired ? 0 : c.status, paired: !!c.paired }, c.name);
    const replies = sim.bluetoothPairingReplies().filter((r) => r.delivered);
    if (c.sent) {
      assert.equal(replies.length, 1, c.name);
      assert.equal(replies[0].via, c.via, c.name);
      assert.equal(replies[0].accept, c.accept, c.name);
      if (c.via === 'agent') assert.deepEqual([replies[0].type, replies[0].passkey], [1, 42], c.name);
    } else {
      assert.equal(replies.length, 0, c.name);
    }
    if (c.paired) {
      assert.ok(events().some((e) => e.type === 'connected'), c.name);
      assert.equal(events().find((e) => e.type === 'authentication').paired, true, c.name);
    } else {
      assert.deepEqual(events().filter((e) => e.type === 'connect').at(-1), { type: 'connect', ok: false, error: 'pairing-failed' }, c.name);
      assert.equal(sim.bluetoothPairings().running, 0, c.name);
    }
    pl.disconnect();
    await waitForEvent('disconnected');
  }
  sim.setOSVersion(15, 3, 1);
});

test('the agent raising while answering: confirmation-error, then the pairing fails', async () => {
  await ready();
  pl.connect(HOST);
  await waitForEvent('pairing', { phase: 'numeric-comparison' });
  sim.withFailure('IOBluetoothPairingAgent.respondToPairingRequest.exception', 1, () => pl.confirmPairing(true));
  await ended();
  const p = pairingEvents().slice(2).map(({ type, ...rest }) => rest);
  assert.deepEqual(p, [
    { phase: 'confirmation-error', message: 'pairing agent: no request pending' },
    { phase: 'confirmation-reply', sent: false, accepted: true },
    { phase: 'finished', status: UNSUPPORTED, paired: false },
  ]);
  assert.deepEqual(events().at(-1), { type: 'connect', ok: false, error: 'pairing-failed' });
});

test('passkey display, a pairing that never ends, a start that fails', async () => {
  await ready({ pairing: { method: 'passkey', code: 7 } });
  pl.connect(HOST);
  await waitForEvent('subscribed');
  await ended();
  assert.deepEqual(pairingEvents().map(({ type, ...rest }) => rest), [
    { phase: 'start', paired: false }, { phase: 'passkey', code: 7 }, { phase: 'finished', status: 0, paired: true },
  ]);
  pl.disconnect();

  await ready({ scale: 0.005, pairing: { stall: true } });
  pl.connect(HOST);
  await ended();
  assert.deepEqual(pairingEvents().at(-1), { type: 'pairing', phase: 'finished', status: TIMEOUT, paired: false });
  assert.deepEqual(events().at(-1), { type: 'connect', ok: false, error: 'pairing-failed' });
  assert.equal(sim.bluetoothPairings().running, 0, 'the stalled pairing was stopped');

  await ready({ pairing: { startStatus: -536870203 } });
  pl.connect(HOST);
  await ended();
  assert.deepEqual(pairingEvents().at(-1), { type: 'pairing', phase: 'finished', status: -536870203, paired: false });
  assert.equal(sim.bluetoothDevices().find((d) => d.address === HOST).connected, false);
});
