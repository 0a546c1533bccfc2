'use strict';
// 10,000 frames through the feed to a running camera: afterwards this process holds no more
// descriptors and no more platform objects than before (pixel buffers go back to the pool,
// every sample buffer is released by the camera's side, the queue by disconnect).
const sim = require('../helpers/sim');
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { startExtension, testPattern } = require('./fixture');

const feed = sim.loadAddon('camera_feed');
const fdCount = () => fs.readdirSync('/proc/self/fd').length;

test('10,000 pushes leave no buffer or descriptor behind', async (t) => {
  const extension = await startExtension(sim, () => feed.isExtensionActive());
  t.after(() => extension.stop());
  // A first connection and push make what the feed keeps for the life of the process (its
  // pool and format description), and let the platform settle its own connections.
  assert.equal(feed.connect(), true);
  for (let i = 0; i < 100 && !feed.pushFrame(testPattern(8, 8), { width: 8, height: 8 }); i++) {
    await new Promise((r) => setTimeout(r, 5));
  }
  feed.disconnect();
  await new Promise((r) => setTimeout(r, 200));
  const fdsBefore = fdCount();
  const objectsBefore = sim.liveObjects();

  assert.equal(feed.connect(), true);
  // The direct 1920 x 1080 path and a rotated, mirrored, scaled one, in turn.
  const direct = testPattern(1920, 1080);
  const small = testPattern(64, 36);
  let attempts = 0;
  while (attempts < 10000) {
    const big = attempts % 2 === 0;
    feed.pushFrame(big ? direct : small, big ? { width: 1920, height: 1080 } : { width: 64, height: 36, rotation: 270, mirror: true });
    attempts++;
    // A full queue refuses at once; give the camera time to catch up now and then.
    if (attempts % 64 === 0) await new Promise((r) => setImmediate(r));
  }
  const stats = feed.getStats();
  assert.equal(stats.pushed + stats.dropped, 10000);
  assert.ok(stats.pushed > 0);
  feed.disconnect();

  // The camera releases what it took; wait (bounded) for the counts to come back.
  const deadline = Date.now() + 20000;
  let objects = sim.liveObjects();
  while ((fdCount() > fdsBefore || JSON.stringify(objects) !== JSON.stringify(objectsBefore)) && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 20));
    objects = sim.liveObjects();
  }
  assert.deepEqual(objects, objectsBefore);
  assert.ok(fdCount() <= fdsBefore, `${fdCount()} descriptors open, ${fdsBefore} before`);
});
