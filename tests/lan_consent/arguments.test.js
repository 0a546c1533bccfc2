'use strict';
const sim = require('../helpers/sim');
const test = require('node:test');
const assert = require('node:assert/strict');
const { hostileArgLists } = require('../helpers/hostile');
const { listeningServer, probeCalls, sleep, liveNetworkObjects } = require('./fixtures');

const lc = sim.loadAddon('lan_consent');

const fn = () => {};

function assertThrows(call, type, message) {
  assert.throws(call, (err) => {
    assert.ok(err instanceof type, `${err} is a ${type.name}`);
    assert.equal(err.message, message);
    assert.equal(err.code, undefined);
    return true;
  });
}

test('exports request and probe', () => {
  assert.deepEqual(Object.keys(lc).sort(), ['probe', 'request']);
  assert.equal(typeof lc.request, 'function');
  assert.equal(typeof lc.probe, 'function');
});

test('request throws TypeError unless given exactly one function, and never calls back', async () => {
  sim.reset();
  sim.setTimeScale(0.01);
  const called = [];
  const spy = () => called.push('spy');
  const cases = [[], [spy, spy], ['callback'], [undefined], [null], [{}], [spy, undefined]];
  for (const args of cases) assertThrows(() => lc.request(...args), TypeError, 'callback is required');
  await sleep(300);  // longer than any scaled time-out
  assert.deepEqual(called, []);
  assert.deepEqual(sim.bonjourBrowses(), [], 'nothing was started');
  assert.deepEqual(await liveNetworkObjects(sim, 0), {});
});

test('probe throws TypeError for a wrong count or type, RangeError for a host or port that names no endpoint', async () => {
  sim.reset();
  sim.setTimeScale(0.01);
  const called = [];
  const spy = () => called.push('spy');
  const typeCases = [
    [], ['127.0.0.1', 80], ['127.0.0.1', '80', spy], [80, 80, spy], ['127.0.0.1', 80, 'spy'],
    ['127.0.0.1', 80n, spy], ['127.0.0.1', 80, spy, spy], ['127.0.0.1', 80, undefined], [null, 80, spy],
    [new String('127.0.0.1'), 80, spy], ['127.0.0.1', new Number(80), spy],
  ];
  for (const args of typeCases) {
    assertThrows(() => lc.probe(...args), TypeError, 'host, port, and callback are required');
  }
  const rangeCases = [
    ['', 80], ['127.0.0.1', 0], ['127.0.0.1', 65536], ['127.0.0.1', -1], ['127.0.0.1', 0.5], ['127.0.0.1', -0.5],
    ['127.0.0.1', NaN], ['127.0.0.1', Infinity], ['127.0.0.1', -Infinity], ['127.0.0.1', 2 ** 31],
    // 2^32 + 80 is not port 80, whatever a 32-bit reading would make of it.
    ['127.0.0.1', 2 ** 32 + 80], ['127.0.0.1', -(2 ** 32) + 80],
    // A NUL would cut the name short at name resolution.
    ['127.0.0.1\0.example', 80], ['\0', 80],
  ];
  for (const [host, port] of rangeCases) {
    assertThrows(() => lc.probe(host, port, spy), RangeError, 'host and port must identify a TCP endpoint');
  }
  await sleep(300);
  assert.deepEqual(called, []);
  assert.deepEqual(await liveNetworkObjects(sim, 0), {}, 'nothing was created');
});

test('a fractional port is truncated; 65535 is accepted', async (t) => {
  sim.reset();
  sim.setTimeScale(1);  // the tests above leave it at 0.01: a 30 ms time-out would race the connection
  const server = await listeningServer();
  t.after(() => server.close());
  const { first } = probeCalls(lc, '127.0.0.1', server.port + 0.9);
  const { result } = await first;
  assert.equal(result.connected, true, 'port + 0.9 reaches the listening port');

  sim.setTimeScale(0.01);
  sim.setFailure('nw_connection_start.dns', 1);  // no lookup: only acceptance matters here
  const top = probeCalls(lc, 'localhost', 65535);
  assert.equal((await top.first).result.connected, false);
});

test('returns undefined at once and calls back later with undefined as receiver', { timeout: 20000 }, async (t) => {
  sim.reset();
  const server = await listeningServer();
  t.after(() => server.close());
  const { calls, first } = probeCalls(lc, '127.0.0.1', server.port);
  assert.equal(calls.length, 0, 'no result before the call returned');
  await first;
  assert.equal(calls[0].self, undefined);
  assert.equal(calls[0].args.length, 1);
  assert.deepEqual(Object.keys(calls[0].args[0]), ['connected', 'code', 'domain', 'state', 'pathStatus', 'pathReason']);

  sim.setTimeScale(0.01);  // the request below ends at its time-out, 80 ms from now
  let answered;
  const bothAnswered = new Promise((resolve) => { answered = resolve; });
  let answers = 0;
  const answer = () => { if (++answers === 2) answered(); };
  const returned = [lc.probe('127.0.0.1', server.port, answer), lc.request(answer)];
  assert.deepEqual(returned, [undefined, undefined]);
  // Nothing of this test may still run in the next one (a browse counts as a live object there).
  await bothAnswered;
});

test('hostile arguments never crash; accepted calls answer with a result object', async () => {
  sim.reset();
  sim.setTimeScale(0.01);
  // Keep odd host texts away from name resolution: every probe fails its lookup.
  sim.setFailure('nw_connection_start.dns', -1);
  let results = 0;
  let badResults = 0;
  const counting = (r) => {
    results++;
    if (typeof r !== 'object' || r === null) badResults++;
  };
  let accepted = 0;
  for (const args of hostileArgLists(4)) {
    for (const call of [
      () => lc.request(...args),
      () => lc.probe(...args),
      () => lc.probe(args[0], args[1], counting),
      () => lc.probe('localhost', args[0], counting),
      () => lc.probe(args[0], 9, counting),
    ]) {
      try {
        assert.equal(call(), undefined);
        accepted++;
      } catch (err) {
        assert.ok(err instanceof TypeError || err instanceof RangeError, String(err));
      }
    }
  }
  assert.ok(accepted > 0);
  await sleep(500);
  sim.clearFailures();
  assert.equal(badResults, 0);
  assert.ok(results > 0);
  assert.deepEqual(await liveNetworkObjects(sim), {});
});
