'use strict';
const sim = require('../helpers/sim');
const test = require('node:test');
const assert = require('node:assert/strict');
const { requestCalls, sleep } = require('./fixtures');

const lc = sim.loadAddon('lan_consent');

const POLICY_DENIED = -65570;

test('the three outcomes of the permission: allowed, denied, never answered (8 s)', async () => {
  sim.reset();
  sim.setTimeScale(1);
  sim.setLocalNetworkPermission('allowed');
  const allowed = await requestCalls(lc).first;
  sim.setLocalNetworkPermission('denied');
  const denied = await requestCalls(lc).first;
  assert.deepEqual([allowed.result, denied.result], [{ allowed: true, code: 0 }, { allowed: false, code: POLICY_DENIED }]);
  assert.deepEqual(sim.localNetwork().promptsShown, 0, 'a stored answer shows no prompt');

  sim.setLocalNetworkPermission('undetermined');
  const open = await requestCalls(lc).first;
  assert.deepEqual(open.result, { allowed: false, code: -2 });
  assert.ok(open.ms >= 7900, `answered after ${open.ms} ms, before the time-out`);
  assert.deepEqual(sim.localNetwork(), {
    permission: 'undetermined', promptsShown: 1, promptOpen: true, addresses: sim.localNetwork().addresses,
  });
  // Each request browsed for the application's own service type on the local domain.
  assert.deepEqual(sim.bonjourBrowses(), Array(3).fill({ serviceType: '_panevo._tcp', domain: 'local.' }));
});

test('an answer given while the prompt is open reaches every pending request', async () => {
  for (const [answer, expected] of [['allowed', { allowed: true, code: 0 }], ['denied', { allowed: false, code: POLICY_DENIED }]]) {
    sim.reset();
    sim.setTimeScale(100);  // no time-out during this test
    sim.setLocalNetworkPermission('undetermined');
    const pending = [requestCalls(lc), requestCalls(lc), requestCalls(lc)];
    await sleep(100);
    assert.deepEqual(pending.map((p) => p.calls.length), [0, 0, 0], 'nothing before the answer');
    assert.equal(sim.localNetwork().promptsShown, 1, 'one prompt for all of them');
    sim.setLocalNetworkPermission(answer);
    const results = await Promise.all(pending.map((p) => p.first));
    assert.deepEqual(results.map((r) => r.result), [expected, expected, expected], answer);
  }
});

test('browser failures: with an error its code, without one -1, no browser at all the time-out', async () => {
  sim.reset();
  sim.setTimeScale(0.02);
  const cases = [
    ['nw_browser_start', { allowed: false, code: -65537 }],
    ['nw_browser_start.noError', { allowed: false, code: -1 }],
    ['nw_browser_create', { allowed: false, code: -2 }],
    ['nw_browse_descriptor_create_bonjour_service', { allowed: false, code: -2 }],
    ['nw_parameters_create_secure_tcp', { allowed: false, code: -2 }],
  ];
  for (const [failure, expected] of cases) {
    sim.setFailure(failure, 1);
    const { calls, first } = requestCalls(lc);
    assert.deepEqual((await first).result, expected, failure);
    await sleep(250);
    assert.equal(calls.length, 1, failure);
  }
});
