'use strict';
// The input tap's life: many starts and stops with local input flowing, a JavaScript thread that
// is busy while input keeps coming, and teardown at process exit and environment clean-up.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { spawnSync } = require('node:child_process');
const { sim, hc } = require('./fixture');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const threadCount = () => fs.readdirSync('/proc/self/task').length;

// Local input of every reported kind.
const TRAFFIC = [{ type: 5, dx: 1, dy: 1 }, { type: 1, x: 5, y: 5 }, { type: 2, x: 5, y: 5 },
  { type: 10, keyCode: 4 }, { type: 11, keyCode: 4 }, { type: 22, wheelY: 1 }, { type: 6, dx: -1, dy: 0 }];

async function waitFor(condition, ms = 10000) {
  const limit = Date.now() + ms;
  while (!condition() && Date.now() < limit) await sleep(2);
  return condition();
}

test('200 starts and stops with local input flowing: nothing leaks, nothing hangs, no late record', { timeout: 300000 },
  async () => {
    hc.stopInputTap();
    sim.reset();
    // One cycle first, so that what lives for the process (the notification listener, timers)
    // exists before counting.
    hc.startInputTap(() => {});
    sim.localInput.move(1, 1);
    await sleep(20);
    hc.stopInputTap();
    const threads = threadCount();
    const burst = sim.startLocalBurst(TRAFFIC, 1e8);
    let late = 0;
    let received = 0;
    let hides = 0;
    for (let cycle = 0; cycle < 200; cycle++) {
      const state = { released: false };
      assert.equal(hc.startInputTap(() => {
        if (state.released) late++;
        received++;
      }), true, `cycle ${cycle}`);
      hc.setInputSuppressed(cycle % 2 === 1);
      hc.setKeyboardCapture(cycle % 3 === 0);
      if (cycle % 5 === 0) {
        hc.setCursorVisible(false);
        hides++;
      }
      if (cycle % 10 === 0) sim.setInputSource(`source-${cycle}`);
      await new Promise((resolve) => setImmediate(resolve));
      if (cycle % 4 === 0) await sleep(1);
      hc.stopInputTap();
      state.released = true;
    }
    const result = sim.stopLocalBurst(burst);
    await sleep(50);
    assert.ok(result.sent > 0, 'local input flowed');
    assert.ok(received > 0, 'records arrived');
    assert.equal(late, 0, 'no record reached a callback after its tap stopped');
    assert.deepEqual(sim.eventTaps(), []);
    const live = sim.liveObjects();
    for (const type of ['CFMachPort', 'CGEvent']) assert.equal(live[type], undefined, `${type} left alive`);
    assert.equal(threadCount(), threads, 'every tap thread was joined');
    const display = sim.cursorState().displays['1'];
    assert.deepEqual([display.hides, display.shows, display.hidden], [hides, hides, false]);
  });

test('with JavaScript busy for 2 s, 100,000 local events all get their verdict and at most 512 records wait',
  { timeout: 300000 }, async () => {
    hc.stopInputTap();
    sim.reset();
    // What is measured is that no verdict waits for JavaScript; a tap thread the scheduler holds
    // back for over a second on a loaded machine is not that, so senders wait longer than usual.
    sim.setEventTapTimeout(60);
    let records = 0;
    assert.equal(hc.startInputTap(() => { records++; }), true);
    hc.setInputSuppressed(true);
    sim.localInput.move(1, 1);  // the tap thread runs
    assert.ok(await waitFor(() => records === 1));
    records = 0;
    const burst = sim.startLocalBurst([{ type: 5, dx: 1, dy: 0 }, { type: 10, keyCode: 7 }], 100000);
    // Busy for at least 2 s, and on a slow machine until the burst is through: JavaScript does not
    // run meanwhile, so every verdict comes without it.
    const start = Date.now();
    let during;
    for (;;) {
      during = sim.localBurst(burst);
      if ((Date.now() - start >= 2000 && during.done) || Date.now() - start > 240000) break;
    }
    assert.equal(records, 0, 'no JavaScript ran while busy');
    assert.equal(during.done, true, 'all verdicts came while JavaScript was busy');
    assert.deepEqual([during.sent, during.reached], [100000, 0]);
    const tap = sim.eventTaps()[0];
    assert.deepEqual([tap.dropped >= 100000, tap.timeouts], [true, 0]);
    await sleep(100);
    assert.ok(records > 0 && records <= 512, `${records} records were waiting`);
    // Reporting goes on once the queue drains.
    sim.localInput.move(1, 1);
    const before = records;
    assert.ok(await waitFor(() => records === before + 1));
    sim.waitLocalBurst(burst);
    hc.stopInputTap();
  });

// A process of its own whose output ends with the report printed at exit (sim.reportAtExit),
// after the add-on's exit handler.
function child(body) {
  const script = `
    const sim = require(${JSON.stringify(require.resolve('../helpers/sim'))});
    sim.reportAtExit();
    const hc = sim.loadAddon('host_control');
    ${body}`;
  const r = spawnSync(process.execPath, ['-e', script], { env: process.env, timeout: 60000 });
  assert.equal(r.status, 0, r.stderr.toString());
  const lines = r.stdout.toString().trim().split('\n');
  return { lines, atExit: JSON.parse(lines[lines.length - 1]) };
}

test('a running tap and a hidden cursor are torn down when the process ends, however it ends', () => {
  const start = `
    hc.startInputTap(() => {});
    hc.setInputSuppressed(true);
    hc.setCursorVisible(false);
    console.log(JSON.stringify({ taps: sim.eventTaps().length, visible: sim.cursorState().visible }));`;
  for (const [how, body] of [
    ['the event loop empties', start],
    ['process.exit', `${start} process.exit(0);`],
    ['process.exit with input arriving', `${start} sim.localInput.click(1, 1); setTimeout(() => process.exit(0), 20);`],
    ['a stopped tap', `${start} hc.stopInputTap(); hc.setCursorVisible(false);`],
  ]) {
    const { lines, atExit } = child(body);
    assert.deepEqual(JSON.parse(lines[0]), { taps: 1, visible: false }, how);
    assert.equal(atExit.taps, 0, how);
    assert.equal(atExit.visible, true, how);
    assert.deepEqual(atExit.displays['1'], { hides: how === 'a stopped tap' ? 2 : 1,
      shows: how === 'a stopped tap' ? 2 : 1 }, how);
  }
});

test('the tap does not keep the process alive', () => {
  const began = Date.now();
  const { atExit } = child('hc.startInputTap(() => {});');
  assert.equal(atExit.taps, 0);
  assert.ok(Date.now() - began < 30000);
});

test('ending the environment that started the tap tears it down (environment clean-up)', () => {
  const { lines, atExit } = child(`
    const { Worker } = require('node:worker_threads');
    const worker = new Worker(\`
      const { parentPort } = require('node:worker_threads');
      const control = require(${JSON.stringify(require.resolve('../../platform/control'))});
      const hc = require(control.addonPath('host_control'));
      hc.startInputTap(() => {});
      hc.setCursorVisible(false);
      parentPort.postMessage('started');
      setInterval(() => {}, 1000);\`, { eval: true });
    worker.once('message', async () => {
      const running = { taps: sim.eventTaps().length, visible: sim.cursorState().visible };
      await worker.terminate();
      console.log(JSON.stringify(running));
      console.log(JSON.stringify({ taps: sim.eventTaps().length, visible: sim.cursorState().visible,
        click: sim.localInput.click(1, 1) }));
    });`);
  assert.deepEqual(JSON.parse(lines[0]), { taps: 1, visible: false });
  assert.deepEqual(JSON.parse(lines[1]), { taps: 0, visible: true, click: [true, true] });
  assert.equal(atExit.taps, 0);
});

test('a tap started by a second environment after the first one stopped its own is torn down with it', () => {
  // The main environment has started and stopped a tap before; the worker's tap must still stop
  // when the worker ends, while local input keeps flowing.
  const { lines, atExit } = child(`
    hc.startInputTap(() => {});
    hc.stopInputTap();
    const { Worker } = require('node:worker_threads');
    const worker = new Worker(\`
      const { parentPort } = require('node:worker_threads');
      const control = require(${JSON.stringify(require.resolve('../../platform/control'))});
      const hc = require(control.addonPath('host_control'));
      hc.startInputTap(() => {});
      parentPort.postMessage('started');
      setInterval(() => {}, 1000);\`, { eval: true });
    worker.once('message', async () => {
      const burst = setInterval(() => sim.localInput.click(2, 2), 1);
      await worker.terminate();
      clearInterval(burst);
      console.log(JSON.stringify({ taps: sim.eventTaps().length, click: sim.localInput.click(1, 1) }));
      // The main environment can start a tap of its own again.
      console.log(JSON.stringify(hc.startInputTap(() => {})));
      hc.stopInputTap();
    });`);
  assert.deepEqual(JSON.parse(lines[0]), { taps: 0, click: [true, true] });
  assert.equal(JSON.parse(lines[1]), true);
  assert.equal(atExit.taps, 0);
});
