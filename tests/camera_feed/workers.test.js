'use strict';
// camera_feed loaded by worker threads as well as the main thread of one process: one
// connection and one set of statistics for the process, exports that take turns, every push
// either taken or refused, and nothing lost from the counters.
const sim = require('../helpers/sim');
const test = require('node:test');
const assert = require('node:assert/strict');
const { Worker } = require('node:worker_threads');
const { startExtension, testPattern } = require('./fixture');

const feed = sim.loadAddon('camera_feed');

const workerSource = `
  const { parentPort, workerData } = require('node:worker_threads');
  const feed = require(workerData.addon);
  const frame = new Uint8Array(workerData.w * workerData.h * 3 / 2).fill(workerData.fill);
  let taken = 0, refused = 0;
  for (let i = 0; i < workerData.pushes; i++) {
    if (feed.pushFrame(frame, { width: workerData.w, height: workerData.h, rotation: 90 * i, mirror: i % 2 === 0 })) taken++;
    else refused++;
    if (i % 50 === 0) feed.getStats(), feed.debugInfo();
  }
  parentPort.postMessage({ taken, refused, connected: feed.connect() });
`;

test('pushes from workers and the main thread all count, on one connection', async (t) => {
  const extension = await startExtension(sim, () => feed.isExtensionActive());
  t.after(() => extension.stop());
  assert.equal(feed.connect(), true);
  const run = (fill) => new Promise((resolve, reject) => {
    const worker = new Worker(workerSource, {
      eval: true, workerData: { addon: sim.addonPath('camera_feed'), w: 96, h: 64, fill, pushes: 200 },
    });
    let answer;
    worker.on('message', (m) => { answer = m; });
    worker.once('error', reject);
    worker.once('exit', () => resolve(answer));
  });
  const workers = [run(60), run(120), run(180)];
  const frame = testPattern(160, 90);
  let taken = 0, refused = 0;
  for (let i = 0; i < 200; i++) {
    if (feed.pushFrame(frame, { width: 160, height: 90 })) taken++; else refused++;
    if (i % 20 === 0) await new Promise((r) => setImmediate(r));
  }
  const answers = await Promise.all(workers);
  for (const a of answers) {
    assert.equal(a.connected, true, 'the workers see the main thread\'s connection');
    taken += a.taken;
    refused += a.refused;
  }
  const stats = feed.getStats();
  assert.equal(taken + refused, 800);
  assert.deepEqual({ pushed: stats.pushed, dropped: stats.dropped }, { pushed: taken, dropped: refused });
  assert.ok(taken > 0);
  feed.disconnect();
});
