'use strict';
// Exactly one answer per call, the host's event loop, descriptors and platform objects. The
// time-outs here run at their real length or shorter, so that every call's state goes in time.
const sim = require('../helpers/sim');
const test = require('node:test');
const assert = require('node:assert/strict');
const { errno } = require('os').constants;
const {
  listeningServer, closedPort, probeCalls, requestCalls, sleep, openFds, newFds, liveNetworkObjects, runChild,
} = require('./fixtures');

const lc = sim.loadAddon('lan_consent');

const CONNECTED = { connected: true, code: 0, domain: 0, state: 3, pathStatus: 1, pathReason: 0 };
const POSIX = 1;

test('each probe answers exactly once, whatever arrives after its outcome', async (t) => {
  sim.reset();
  sim.setTimeScale(0.1);  // time-outs after 300 ms
  const server = await listeningServer();
  t.after(() => server.close());
  const port = await closedPort();
  sim.setLocalNetworkAddresses(['127.0.0.3/32']);
  sim.setLocalNetworkPermission('denied');
  const probes = [
    probeCalls(lc, '127.0.0.1', server.port), // ready, then cancelled, then the time-out
    probeCalls(lc, '127.0.0.1', port),        // waiting, then the time-out, then cancelled
    probeCalls(lc, '127.0.0.3', server.port), // waiting for the denial, then cancelled, then the time-out
  ];
  await Promise.all(probes.map((p) => p.first));
  await sleep(800);
  assert.deepEqual(probes.map((p) => p.calls.length), [1, 1, 1]);
  assert.deepEqual(probes.map((p) => p.calls[0].args[0].connected), [true, false, false]);
  assert.deepEqual(await liveNetworkObjects(sim), {});
});

test('500 concurrent probes are each answered once and leave no descriptor or object behind', async (t) => {
  sim.reset();
  sim.setTimeScale(1);
  const server = await listeningServer();
  t.after(() => server.close());
  const port = await closedPort();
  // Warm up: the stand-in's socket thread keeps its epoll and wake descriptors for the process.
  await probeCalls(lc, '127.0.0.1', server.port).first;
  await server.dropConnections();
  const before = openFds();

  const probes = [];
  for (let i = 0; i < 500; i++) {
    probes.push(i % 2 ? probeCalls(lc, '127.0.0.1', port) : probeCalls(lc, 'localhost', server.port));
  }
  const results = (await Promise.all(probes.map((p) => p.first))).map((f) => f.result);
  results.forEach((r, i) => {
    if (i % 2) assert.deepEqual(r, { connected: false, code: errno.ECONNREFUSED, domain: POSIX, state: 1, pathStatus: 1, pathReason: 0 });
    else assert.deepEqual(r, CONNECTED);
  });
  await server.dropConnections();
  assert.deepEqual(await liveNetworkObjects(sim, 5000), {});
  assert.ok(probes.every((p) => p.calls.length === 1));
  let left = newFds(before, openFds());
  for (let i = 0; i < 100 && left.length; i++) {
    await sleep(20);
    left = newFds(before, openFds());
  }
  assert.deepEqual(left, [], 'descriptors opened by the probes and still open');
});

test('the host stays alive exactly until each result is delivered, and nothing is logged', async () => {
  const port = await closedPort();
  const cases = [
    // Loading alone keeps nothing alive.
    { script: '', stdout: '' },
    { script: `lc.probe('localhost', ${port}, (r) => console.log(JSON.stringify(r)));`,
      stdout: `${JSON.stringify({ connected: false, code: errno.ECONNREFUSED, domain: POSIX, state: 1, pathStatus: 1, pathReason: 0 })}\n` },
    { script: `sim.setLocalNetworkPermission('undetermined');
               lc.request((r) => console.log(JSON.stringify(r)));`,
      stdout: '{"allowed":false,"code":-2}\n' },
    { script: `lc.request((r) => console.log(JSON.stringify(r)));
               lc.probe('127.0.0.1', ${port}, (r) => console.log(r.connected));`,
      stdout: '{"allowed":true,"code":0}\nfalse\n' },
  ];
  const runs = await Promise.all(cases.map((c) => runChild(c.script, { PANEVO_SIM_TIME_SCALE: '0.1' })));
  runs.forEach((run, i) => {
    assert.deepEqual(run, { code: 0, signal: null, stdout: cases[i].stdout, stderr: '' }, cases[i].script);
  });
});

test('each request answers exactly once, whatever arrives after its outcome', async () => {
  sim.reset();
  sim.setTimeScale(0.05);  // time-outs after 400 ms
  const ready = requestCalls(lc);
  sim.setLocalNetworkPermission('undetermined');
  const timedOut = requestCalls(lc);
  assert.deepEqual((await ready.first).result, { allowed: true, code: 0 });
  assert.deepEqual((await timedOut.first).result, { allowed: false, code: -2 });
  // Answering the prompt after the time-out reaches no browser: it was cancelled.
  sim.setLocalNetworkPermission('allowed');
  await sleep(600);
  assert.equal(ready.calls.length, 1);
  assert.equal(timedOut.calls.length, 1);
  assert.deepEqual(await liveNetworkObjects(sim), {});
});

test('a worker that ends while its probe is pending leaves the answer with nowhere to go, harmlessly', async () => {
  sim.reset();
  sim.setTimeScale(0.1);  // the worker's probe times out 300 ms after it started
  const { Worker } = require('worker_threads');
  const port = await closedPort();
  const worker = new Worker(`
    const { parentPort } = require('worker_threads');
    const lc = require(${JSON.stringify(sim.addonPath('lan_consent'))});
    lc.probe('127.0.0.1', ${port}, (r) => parentPort.postMessage(r));
    parentPort.postMessage('started');`, { eval: true });
  const messages = [];
  worker.on('message', (m) => messages.push(m));
  await new Promise((resolve) => worker.once('message', resolve));
  await worker.terminate();
  // This thread's own probe answers after the worker's time-out has come and gone.
  const { result } = await probeCalls(lc, '127.0.0.1', port).first;
  await sleep(300);
  assert.equal(result.state, 1);
  assert.deepEqual(messages, ['started']);
  assert.deepEqual(await liveNetworkObjects(sim), {});
});
