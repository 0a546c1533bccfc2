'use strict';
// lan_consent in worker threads: every call answers exactly once in the thread that made it, the
// worker ends by itself once its answers are in, and this holds also when the main thread never
// loaded the add-on (a worker's environment then services the main run loop) and across hand-overs
// between the environments that service it.
const sim = require('../helpers/sim');
const test = require('node:test');
const assert = require('node:assert/strict');
const { Worker } = require('worker_threads');
const { errno } = require('os').constants;
const { listeningServer, closedPort, probeCalls, requestCalls, liveNetworkObjects, runChild } = require('./fixtures');

const lc = sim.loadAddon('lan_consent');

const CONNECTED = { connected: true, code: 0, domain: 0, state: 3, pathStatus: 1, pathReason: 0 };
const REFUSED = { connected: false, code: errno.ECONNREFUSED, domain: 1, state: 1, pathStatus: 1, pathReason: 0 };
const ALLOWED = { allowed: true, code: 0 };

// Each worker (and this thread) probes an open and a closed port in turn and makes one request.
const CALLS = 10;
function callsIn(lcModule, openPort, shutPort) {
  const calls = [];
  for (let i = 0; i < CALLS; i++) calls.push(probeCalls(lcModule, '127.0.0.1', i % 2 ? shutPort : openPort));
  calls.push(requestCalls(lcModule));
  return calls;
}

test('workers and the main thread call at once: each call answers once, in its own thread', async (t) => {
  sim.reset();
  sim.setTimeScale(1);
  const server = await listeningServer();
  t.after(() => server.close());
  const port = await closedPort();
  const workerSource = `
    const { parentPort, workerData } = require('worker_threads');
    const { probeCalls, requestCalls } = require(${JSON.stringify(require.resolve('./fixtures'))});
    const lc = require(workerData.addon);
    const calls = [];
    for (let i = 0; i < ${CALLS}; i++)
      calls.push(probeCalls(lc, '127.0.0.1', i % 2 ? workerData.shut : workerData.open));
    calls.push(requestCalls(lc));
    Promise.all(calls.map((c) => c.first)).then(() => setTimeout(() => {
      parentPort.postMessage(calls.map((c) => ({ count: c.calls.length, result: c.calls[0].args[0] })));
    }, 100));`;
  const workers = Array.from({ length: 4 }, () => new Worker(workerSource, {
    eval: true, workerData: { addon: sim.addonPath('lan_consent'), open: server.port, shut: port },
  }));
  const reports = workers.map((w) => new Promise((resolve, reject) => {
    let report = null;
    w.once('message', (m) => { report = m; });
    w.once('error', reject);
    // Nobody terminates the workers: each ends once its answers are delivered.
    w.once('exit', (code) => resolve({ code, report }));
  }));
  const own = callsIn(lc, server.port, port);
  await Promise.all(own.map((c) => c.first));

  const expected = [];
  for (let i = 0; i < CALLS; i++) expected.push({ count: 1, result: i % 2 ? REFUSED : CONNECTED });
  expected.push({ count: 1, result: ALLOWED });
  for (const { code, report } of await Promise.all(reports)) assert.deepEqual({ code, report }, { code: 0, report: expected });
  assert.deepEqual(own.map((c) => ({ count: c.calls.length, result: c.calls[0].args[0] })), expected);
  await server.dropConnections();
  // The requests' states go with their 8 s time-outs.
  assert.deepEqual(await liveNetworkObjects(sim, 12000), {});
});

// In a child process whose main thread never loads lan_consent: workers load it, call, and end
// by themselves (nobody terminates them).
// The request time-outs run at a tenth of their length (800 ms), so that a request stays open
// while servicing passes from one environment to another.
test('with the add-on loaded only in workers, calls answer and the workers end by themselves', async (t) => {
  sim.reset();
  const server = await listeningServer();
  t.after(() => server.close());
  const port = await closedPort();
  const script = `
    const { Worker } = require('worker_threads');
    const addon = sim.addonPath('lan_consent');
    // A worker that loads the add-on, runs \`body\` (with lc, done(result) and onMessage(fn)),
    // and reports what it was given; 'loaded' is posted once the add-on is loaded.
    function start(body) {
      const w = new Worker(\`
        const { parentPort } = require('worker_threads');
        const lc = require(\${JSON.stringify(addon)});
        const done = (r) => parentPort.postMessage({ r });
        const onMessage = (fn) => parentPort.on('message', fn);
        parentPort.postMessage('loaded');
        \${body}\`, { eval: true });
      const results = [];
      const loaded = new Promise((resolve) => w.on('message', (m) => (m === 'loaded' ? resolve() : results.push(m.r))));
      const exited = new Promise((resolve) => w.on('exit', (code) => resolve({ code, results })));
      w.on('error', (e) => results.push(String(e)));
      return { w, loaded, exited };
    }
    const sorted = (run) => ({ code: run.code, results: run.results.map((r) => JSON.stringify(r)).sort() });
    (async () => {
      const out = {};
      // Three at once: one probes and requests, two probe.
      const alone = start(\`lc.probe('127.0.0.1', ${port}, done); lc.request(done);\`);
      const pair = [1, 2].map(() => start(\`lc.probe('127.0.0.1', ${server.port}, (r) => done(r.connected));\`));
      out.alone = sorted(await alone.exited);
      out.pair = await Promise.all(pair.map(async (p) => sorted(await p.exited)));
      // Another after all of them ended.
      out.after = sorted(await start(\`lc.probe('127.0.0.1', ${port}, (r) => done(r.state));\`).exited);
      // Hand-over between workers: the servicing worker leaves while another's request is open.
      sim.setLocalNetworkPermission('undetermined');
      const first = start(\`onMessage(() => require('worker_threads').parentPort.close());\`);
      await first.loaded;
      const second = start(\`lc.request(done);\`);
      await second.loaded;
      first.w.postMessage('leave');
      out.leaving = sorted(await first.exited);
      out.takingOver = sorted(await second.exited);
      // Hand-over to the main thread: it loads the add-on while a worker's request is open.
      const waiting = start(\`lc.request(done);\`);
      await waiting.loaded;
      require(addon);
      out.mainLoadsLater = sorted(await waiting.exited);
      console.log(JSON.stringify(out));
    })();`;
  // Generous: each worker loads the add-on anew, which takes a while on a loaded machine; a child
  // whose calls never answer does not end at all.
  const run = await runChild(script, { PANEVO_SIM_TIME_SCALE: '0.1' }, { loadAddon: false });
  assert.deepEqual({ code: run.code, signal: run.signal, stderr: run.stderr }, { code: 0, signal: null, stderr: '' });
  const timedOut = { code: 0, results: [JSON.stringify({ allowed: false, code: -2 })] };
  assert.deepEqual(JSON.parse(run.stdout), {
    alone: { code: 0, results: [JSON.stringify(REFUSED), JSON.stringify(ALLOWED)].sort() },
    pair: [{ code: 0, results: ['true'] }, { code: 0, results: ['true'] }],
    after: { code: 0, results: ['1'] },
    leaving: { code: 0, results: [] },
    takingOver: timedOut,
    mainLoadsLater: timedOut,
  });
});
