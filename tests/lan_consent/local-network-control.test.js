'use strict';
// The simulated Mac's local-network controls that the tests and the demo rely on.
const sim = require('../helpers/sim');
const test = require('node:test');
const assert = require('node:assert/strict');
const { hostileValues } = require('../helpers/hostile');
const { closedPort, probeCalls } = require('./fixtures');

test('reset brings back an allowed permission, no prompt, the default local ranges and no browses', () => {
  sim.setLocalNetworkPermission('undetermined');
  sim.setLocalNetworkAddresses(['127.0.0.1']);
  sim.reset();
  const state = sim.localNetwork();
  assert.equal(state.permission, 'allowed');
  assert.equal(state.promptsShown, 0);
  assert.equal(state.promptOpen, false);
  assert.ok(state.addresses.includes('192.168.0.0/16') && state.addresses.includes('fe80::/10'));
  assert.ok(!state.addresses.some((a) => a.startsWith('127.') || a === '::1'), 'loopback is not local network');
  assert.deepEqual(sim.bonjourBrowses(), []);
});

test('permission and addresses take only what they can use; anything else throws and changes nothing', () => {
  sim.reset();
  for (const p of ['denied', 'undetermined', 'allowed']) {
    sim.setLocalNetworkPermission(p);
    assert.equal(sim.localNetwork().permission, p);
  }
  sim.setLocalNetworkAddresses(['127.0.0.2', '::1', '10.1.0.0/16']);
  const addresses = ['127.0.0.2', '::1', '10.1.0.0/16'];
  assert.deepEqual(sim.localNetwork().addresses, addresses);
  for (const value of [...hostileValues, 'Allowed', ['127.0.0.1/33'], ['x'], ['10.0.0.0/8', 5], ['1.2.3.4\0']]) {
    assert.throws(() => sim.setLocalNetworkPermission(value), TypeError);
    if (!Array.isArray(value) || value.length === 0) continue;
    assert.throws(() => sim.setLocalNetworkAddresses(value), TypeError, String(value));
  }
  assert.throws(() => sim.setLocalNetworkAddresses(new Proxy(['1.2.3.4'], { get() { throw new Error('trap'); } })), TypeError);
  assert.equal(sim.localNetwork().permission, 'allowed');
  assert.deepEqual(sim.localNetwork().addresses, addresses);
  sim.setLocalNetworkAddresses([]);
  assert.deepEqual(sim.localNetwork().addresses, []);
});

test('reset brings back the time scale the process started with', async () => {
  // A scale left behind by an earlier test would shorten the next one's time-outs.
  sim.setTimeScale(0.01);
  sim.reset();
  const lc = sim.loadAddon('lan_consent');
  const { first } = probeCalls(lc, '127.0.0.1', await closedPort());
  const { result, ms } = await first;
  assert.equal(result.connected, false);
  assert.ok(ms >= 2900, `the refused probe ended after ${ms} ms: the 3-second time-out was scaled`);
});
