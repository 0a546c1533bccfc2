'use strict';
// The add-on loaded by several JavaScript threads at once: one input tap per process, owned by
// the environment that started it; start, stop and a worker's end serialised whichever threads
// call them; and every export safe to call from several threads together.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const { sim, hc } = require('./fixture');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const CONTROL = JSON.stringify(require.resolve('../../platform/control'));
const SIM = JSON.stringify(require.resolve('../helpers/sim'));

// Source of a worker with the add-on loaded as `hc`.
const workerSource = (body) => `
  const { parentPort, workerData } = require('node:worker_threads');
  const control = require(${CONTROL});
  const hc = require(control.addonPath('host_control'));
  ${body}`;

// Runs a script in a process of its own (a crash or a hang there fails the test instead of the
// suite) and answers the JSON of its last output line.
function child(body, timeout = 120000) {
  const script = `
    const sim = require(${SIM});
    const hc = sim.loadAddon('host_control');
    const { Worker } = require('node:worker_threads');
    const runWorker = (source, workerData) => new Promise((resolve, reject) => {
      const worker = new Worker(source, { eval: true, workerData });
      let answer;
      worker.on('message', (m) => { answer = m; });
      worker.once('error', reject);
      worker.once('exit', () => resolve(answer));
    });
    (async () => { ${body} })().catch((e) => { console.error(e); process.exit(3); });`;
  const r = spawnSync(process.execPath, ['-e', script], { env: process.env, timeout });
  assert.equal(r.signal, null, `the process was ended by ${r.signal}: ${r.stderr}`);
  assert.equal(r.status, 0, r.stderr.toString());
  const lines = r.stdout.toString().trim().split('\n');
  return JSON.parse(lines[lines.length - 1]);
}

const CYCLES = `
  let owned = 0;
  for (let i = 0; i < 500; i++) {
    if (hc.startInputTap(() => {})) owned++;
    hc.stopInputTap();
  }
  parentPort.postMessage(owned);`;

test('two workers each starting and stopping the tap 500 times with input flowing: no crash, no hang', () => {
  const result = child(`
    const burst = sim.startLocalBurst([{ type: 5, dx: 1, dy: 0 }, { type: 10, keyCode: 4 }], 1e8);
    const owned = await Promise.all([runWorker(${JSON.stringify(workerSource(CYCLES))}),
      runWorker(${JSON.stringify(workerSource(CYCLES))})]);
    sim.stopLocalBurst(burst);
    const taps = sim.eventTaps().length;
    let records = 0;
    const again = hc.startInputTap(() => { records++; });
    sim.localInput.move(1, 1);
    for (let i = 0; i < 500 && records === 0; i++) await new Promise((r) => setTimeout(r, 10));
    hc.stopInputTap();
    console.log(JSON.stringify({ owned, taps, again, records }));`);
  assert.equal(result.owned.length, 2);
  for (const n of result.owned) assert.ok(n >= 0 && n <= 500);
  assert.ok(result.owned[0] + result.owned[1] > 0, 'some starts had the tap');
  assert.equal(result.taps, 0, 'no tap outlived its stop');
  assert.equal(result.again, true, 'the main thread can start a tap afterwards');
  assert.ok(result.records > 0, 'and it reports');
});

test('the main thread starting and stopping while short-lived workers start taps and end', () => {
  const result = child(`
    const source = ${JSON.stringify(workerSource('parentPort.postMessage(hc.startInputTap(() => {}));'))};
    let mainOwned = 0;
    let cycles = 0;
    let workerOwned = 0;
    let running = 0;
    let started = 0;
    const spawn = () => {
      running++;
      started++;
      runWorker(source).then((owned) => { running--; if (owned) workerOwned++; });
    };
    // Four workers at a time, 80 in all, each starting a tap and ending at once; meanwhile the
    // main thread starts and stops its own in batches, letting the workers' ends come in between.
    while (started < 80 || running > 0) {
      while (started < 80 && running < 4) spawn();
      for (let i = 0; i < 25; i++, cycles++) {
        if (hc.startInputTap(() => {})) mainOwned++;
        hc.stopInputTap();
      }
      await new Promise((r) => setImmediate(r));
    }
    const taps = sim.eventTaps().length;
    const again = hc.startInputTap(() => {});
    hc.stopInputTap();
    console.log(JSON.stringify({ cycles, mainOwned, workerOwned, taps, again }));`, 120000);
  assert.ok(result.cycles > 0);
  assert.ok(result.mainOwned > 0);
  assert.equal(result.taps, 0, 'every worker\'s tap ended with its worker');
  assert.equal(result.again, true);
});

// A worker that answers each message by calling hc[name](...args) and posting the result.
function remote() {
  const worker = new Worker(workerSource(`
    const records = [];
    parentPort.on('message', ([name, ...args]) => {
      if (name === 'startInputTap') {
        parentPort.postMessage(hc.startInputTap((r) => records.push(r.type)));
      } else if (name === 'records') {
        parentPort.postMessage(records.splice(0));
      } else {
        parentPort.postMessage(hc[name](...args) ?? null);
      }
    });`), { eval: true });
  // Each answer within 20 s: a worker stuck in the add-on fails the test instead of hanging it.
  const call = (...message) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${message[0]} did not answer`)), 20000);
    worker.once('message', (m) => { clearTimeout(timer); resolve(m); });
    worker.once('error', reject);
    worker.postMessage(message);
  });
  return { worker, call };
}

async function waitFor(condition, ms = 10000) {
  const limit = Date.now() + ms;
  while (!(await condition()) && Date.now() < limit) await sleep(5);
  return condition();
}

test('one tap per process: another thread\'s start answers false and its stop leaves the tap running',
  { timeout: 120000 }, async () => {
    hc.stopInputTap();
    sim.reset();
    const other = remote();
    try {
      // The main thread owns the tap.
      const mainRecords = [];
      assert.equal(hc.startInputTap((r) => mainRecords.push(r.type)), true);
      assert.equal(await other.call('startInputTap'), false);
      await other.call('stopInputTap');
      assert.equal(sim.eventTaps().length, 1, 'the worker\'s stop left the main thread\'s tap');
      hc.setCursorVisible(false);
      await other.call('stopInputTap');
      assert.equal(sim.cursorState().visible, false, 'nor did it tear anything else down');
      sim.localInput.move(1, 1);
      assert.ok(await waitFor(() => mainRecords.includes('mm')), 'records reach the owner\'s callback');
      assert.deepEqual(await other.call('records'), []);
      // The owner starting again keeps its first callback.
      assert.equal(hc.startInputTap(() => assert.fail('the second callback must not be called')), true);
      hc.stopInputTap();
      assert.equal(sim.cursorState().visible, true);

      // Now the worker owns it, and the main thread is the other one.
      assert.equal(await other.call('startInputTap'), true);
      assert.equal(hc.startInputTap(() => assert.fail('not the owner')), false);
      hc.stopInputTap();
      assert.equal(sim.eventTaps().length, 1, 'the main thread\'s stop left the worker\'s tap');
      sim.localInput.move(2, 2);
      let seen = [];
      assert.ok(await waitFor(async () => (seen = seen.concat(await other.call('records'))).includes('mm')));
      await other.call('stopInputTap');
      assert.deepEqual(sim.eventTaps(), []);
      assert.equal(hc.startInputTap(() => {}), true, 'free again after the owner\'s stop');
      hc.stopInputTap();
    } finally {
      other.worker.unref();
      other.worker.terminate();
    }
  });

test('a worker\'s end tears down only the tap it owns', { timeout: 120000 }, async () => {
  hc.stopInputTap();
  sim.reset();
  const mainRecords = [];
  assert.equal(hc.startInputTap((r) => mainRecords.push(r.type)), true);
  const other = remote();
  assert.equal(await other.call('startInputTap'), false);
  await other.worker.terminate();
  assert.equal(sim.eventTaps().length, 1);
  sim.localInput.move(1, 1);
  assert.ok(await waitFor(() => mainRecords.includes('mm')));
  hc.stopInputTap();

  const owner = remote();
  assert.equal(await owner.call('startInputTap'), true);
  await owner.worker.terminate();
  assert.deepEqual(sim.eventTaps(), [], 'the owner\'s end stopped its tap');
  assert.equal(hc.startInputTap(() => {}), true);
  hc.stopInputTap();
});

const SHAPES = JSON.stringify(['default', 'text', 'pointer', 'grab', 'grabbing', 'ew-resize', 'ns-resize',
  'w-resize', 'e-resize', 'n-resize', 's-resize', 'nwse-resize', 'nesw-resize', 'crosshair', 'not-allowed', 'copy',
  'alias', 'context-menu', 'no-drop', 'vertical-text']);

// Calls of the cursor exports that count the answers that are not well formed as `bad`.
const CURSOR_CALLS = `
  const info = JSON.parse(hc.cursorInfo());
  if (Object.keys(info).sort().join() !== 'custom,height,hotspotX,hotspotY,png,width') bad++;
  if (!shapes.has(hc.cursorShape())) bad++;
  if (!Number.isInteger(hc.cursorSeed())) bad++;`;

// Four workers running `loop` 150 times each while the main thread keeps changing the cursor, so
// that shapes and pictures are computed again and again; answers what the child saw.
function fourWorkers(loop) {
  return child(`
    const source = ${JSON.stringify(workerSource(`
      const shapes = new Set(${SHAPES});
      let bad = 0;
      for (let i = 0; i < 150; i++) { ${loop} }
      hc.setCursorVisible(true);
      parentPort.postMessage(bad);`))};
    const cursors = ['pointingHandCursor', 'IBeamCursor', 'arrowCursor', 'crosshairCursor', null];
    let changes = 0;
    const timer = setInterval(() => sim.setSystemCursor(cursors[changes++ % cursors.length]), 1);
    const bad = await Promise.all([0, 1, 2, 3].map(() => runWorker(source)));
    clearInterval(timer);
    hc.setCursorVisible(true);
    hc.stopInputTap();
    // Every modifier key went down and up again: a fresh key carries no held modifier.
    const before = sim.totalEvents();
    hc.keyDown(4);
    hc.keyUp(4);
    const flags = sim.events(before).map((e) => e.flags);
    console.log(JSON.stringify({ bad, changes, taps: sim.eventTaps().length, cursor: sim.cursorState(), flags }));`);
}

function expectCleanEnd(result) {
  assert.deepEqual(result.bad, [0, 0, 0, 0], 'every answer was well formed');
  assert.ok(result.changes > 0);
  assert.equal(result.taps, 0);
  assert.equal(result.cursor.visible, true);
  for (const [id, d] of Object.entries(result.cursor.displays)) {
    assert.equal(d.hides, d.shows, `display ${id}: every hide was shown once`);
    assert.equal(d.unbalancedShows, 0, `display ${id}`);
  }
  assert.deepEqual(result.flags, [0, 0]);
}

// Under AddressSanitizer a result shared between threads shows as an error; here every answer is
// checked as well.
test('four workers asking for the cursor\'s shape and picture while it changes', () => {
  expectCleanEnd(fourWorkers(`${CURSOR_CALLS}
    hc.setCursorVisible(i % 2 === 1);`));
});

test('four workers calling every area\'s exports at once', () => {
  expectCleanEnd(fourWorkers(`${CURSOR_CALLS}
    hc.setCursorVisible(i % 2 === 1);
    hc.mouseButton(i % 5, true, i, i);
    hc.mouseMoveAbs(i + 1, i + 1);
    hc.mouseMoveRel(0.4, -0.4, 0, 0, 1000, 1000);
    hc.mouseButton(i % 5, false);
    hc.resetMouseDelta();
    hc.wheel(1, -1, i % 2);
    hc.warpCursor(i, i);
    hc.keyDown(56);
    hc.keyDown(4, 1);
    hc.keyUp(4, 1);
    hc.keyUp(56);
    hc.typeText('abc');
    hc.click(1, 1);
    hc.scroll(1, 1, 2);
    hc.scrollAt(1, 1, 2, 3);
    hc.pinchAt(5, 5, 10);
    hc.pinch(0, 0, 20);
    hc.pinchEnd();
    hc.penPoint(3, 3, 1 + (i % 3), 0.5, 10, -10, 0, 100, 100, i % 4 === 0 ? 2 : 0);
    hc.penProximity(3, 3, i % 2 === 0, false);
    hc.penReset();
    if (hc.startInputTap(() => {})) hc.setKeyboardCapture(true);
    hc.stopInputTap();`));
});
