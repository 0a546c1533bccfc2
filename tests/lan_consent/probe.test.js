'use strict';
const sim = require('../helpers/sim');
const test = require('node:test');
const assert = require('node:assert/strict');
const { errno } = require('os').constants;
const {
  listeningServer, closedPort, stalledPort, probeCalls, sleep,
} = require('./fixtures');

const lc = sim.loadAddon('lan_consent');

const CONNECTED = { connected: true, code: 0, domain: 0, state: 3, pathStatus: 1, pathReason: 0 };
const POSIX = 1;
const DNS = 2;

// A time scale that stretches the 3-second time-out to 5 minutes: whatever answers then came
// from the connection itself.
const NO_TIMEOUT = 100;

test('a listening loopback port: connected, no error, satisfied path', async (t) => {
  sim.reset();
  sim.setTimeScale(NO_TIMEOUT);
  const server = await listeningServer();
  t.after(() => server.close());
  for (const host of ['127.0.0.1', 'localhost']) {
    const { first } = probeCalls(lc, host, server.port);
    assert.deepEqual((await first).result, CONNECTED, host);
  }
});

test('a refused port keeps waiting with the POSIX error until the 3-second time-out', async () => {
  sim.reset();
  sim.setTimeScale(1);
  const port = await closedPort();
  const { first } = probeCalls(lc, '127.0.0.1', port);
  const { result, ms } = await first;
  assert.deepEqual(result, {
    connected: false, code: errno.ECONNREFUSED, domain: POSIX, state: 1, pathStatus: 1, pathReason: 0,
  });
  assert.ok(ms >= 2900, `answered after ${ms} ms, before the time-out`);
});

test('a port that neither accepts nor refuses ends at the time-out while preparing', async (t) => {
  sim.reset();
  sim.setTimeScale(1);
  const stalled = await stalledPort();
  t.after(() => stalled.close());
  const { calls, first } = probeCalls(lc, '127.0.0.1', stalled.port);
  const { result, ms } = await first;
  assert.deepEqual(result, { connected: false, code: 0, domain: 0, state: 2, pathStatus: 1, pathReason: 0 });
  assert.ok(ms >= 2900, `answered after ${ms} ms, before the time-out`);
  // The listener goes away after the answer: the late outcome is not reported.
  stalled.close();
  await sleep(300);
  assert.equal(calls.length, 1);
});

test('a denied local network ends the probe at once with the path reason, and only for local addresses', async (t) => {
  sim.reset();
  sim.setTimeScale(NO_TIMEOUT);
  const server = await listeningServer();
  t.after(() => server.close());
  sim.setLocalNetworkAddresses(['127.0.0.1/32']);
  const denied = {
    connected: false, code: errno.EHOSTUNREACH, domain: POSIX, state: 1, pathStatus: 2, pathReason: 3,
  };
  for (const permission of ['denied', 'undetermined']) {
    sim.setLocalNetworkPermission(permission);
    const { first } = probeCalls(lc, '127.0.0.1', server.port);
    assert.deepEqual((await first).result, denied, permission);
  }
  assert.equal(sim.localNetwork().promptsShown, 1, 'the undetermined permission prompted');
  assert.equal(server.accepted(), 0, 'no connection reached the listener');

  sim.setLocalNetworkPermission('allowed');
  assert.deepEqual((await probeCalls(lc, '127.0.0.1', server.port).first).result, CONNECTED);

  // 127.0.0.1 is not local network when only 127.0.0.2 is.
  sim.setLocalNetworkAddresses(['127.0.0.2/32']);
  sim.setLocalNetworkPermission('denied');
  assert.deepEqual((await probeCalls(lc, '127.0.0.1', server.port).first).result, CONNECTED);
});

test('outcomes the platform reports: failed start, failed lookup, no connection at all', async (t) => {
  sim.reset();
  sim.setTimeScale(0.02);
  const server = await listeningServer();
  t.after(() => server.close());
  const cases = [
    { failure: 'nw_connection_start', expected: { connected: false, code: errno.ENETDOWN, domain: POSIX, state: 4, pathStatus: 1, pathReason: 0 } },
    // A lookup that fails leaves the connection waiting: the time-out answers.
    { failure: 'nw_connection_start.dns', expected: { connected: false, code: -65554, domain: DNS, state: 1, pathStatus: 1, pathReason: 0 } },
    // Without a connection nothing is ever reported: the time-out answers with the initial values.
    { failure: 'nw_connection_create', expected: { connected: false, code: 0, domain: 0, state: 0, pathStatus: -1, pathReason: -1 } },
    { failure: 'nw_endpoint_create_host', expected: { connected: false, code: 0, domain: 0, state: 0, pathStatus: -1, pathReason: -1 } },
  ];
  for (const { failure, expected } of cases) {
    sim.setFailure(failure, 1);
    const { calls, first } = probeCalls(lc, '127.0.0.1', server.port);
    assert.deepEqual((await first).result, expected, failure);
    await sleep(100);
    assert.equal(calls.length, 1, failure);
  }
});
