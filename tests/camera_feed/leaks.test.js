'use strict';
// 10,000 pushes through the feed to a running camera, taken and refused alike: afterwards this
// process holds no more descriptors and no more platform objects than before, apart from the
// surfaces its pixel buffer pool keeps for reuse, which stay bounded by the frames that can be
// in flight at once (the sink queue's 4 and the few the camera holds while it relays them).
const sim = require('../helpers/sim');
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { startExtension, testPattern } = require('./fixture');

const feed = sim.loadAddon('camera_feed');
const fdCount = () => fs.readdirSync('/proc/self/fd').length;
const kMaxPooledSurfaces = 8;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// `count` pushes alternating the direct 1920 x 1080 path and a rotated, mirrored, scaled frame;
// refusals (a full queue) let the event loop turn, and every fourth the camera gets a moment to
// take what is queued, so that a good share of the pushes are taken.
async function pushMany(count) {
  const direct = testPattern(1920, 1080);
  const small = testPattern(64, 36);
  let refused = 0;
  for (let i = 0; i < count; i++) {
    const taken = i % 2 === 0
      ? feed.pushFrame(direct, { width: 1920, height: 1080 })
      : feed.pushFrame(small, { width: 64, height: 36, rotation: 270, mirror: true });
    if (!taken) await (++refused % 4 === 0 ? sleep(1) : new Promise((r) => setImmediate(r)));
  }
}

// Live platform objects with the pool's surfaces left out, and those surfaces.
function objects() {
  const { IOSurface = 0, ...rest } = sim.liveObjects();
  return { rest, surfaces: IOSurface };
}

test('10,000 pushes leave no buffer or descriptor behind', async (t) => {
  const extension = await startExtension(sim, () => feed.isExtensionActive());
  t.after(() => extension.stop());
  // A first connection makes what the feed keeps for the life of the process (its pool and
  // format description), and lets the platform settle its own connections.
  assert.equal(feed.connect(), true);
  await pushMany(50);
  feed.disconnect();
  await sleep(200);
  const fdsBefore = fdCount();
  const before = objects();

  assert.equal(feed.connect(), true);
  await pushMany(10000);
  const stats = feed.getStats();
  assert.equal(stats.pushed + stats.dropped, 10000);
  assert.ok(stats.pushed >= 1000, `${stats.pushed} frames were taken`);
  feed.disconnect();

  // The camera releases what it took; wait (bounded) for the counts to come back.
  const deadline = Date.now() + 20000;
  let after = objects();
  while ((fdCount() > fdsBefore + Math.max(0, after.surfaces - before.surfaces) || JSON.stringify(after.rest) !== JSON.stringify(before.rest)) && Date.now() < deadline) {
    await sleep(20);
    after = objects();
  }
  assert.deepEqual(after.rest, before.rest);
  assert.ok(after.surfaces <= kMaxPooledSurfaces, `${after.surfaces} surfaces kept`);
  // Each pooled surface is one shared-memory descriptor.
  const allowed = fdsBefore + Math.max(0, after.surfaces - before.surfaces);
  assert.ok(fdCount() <= allowed, `${fdCount()} descriptors open, ${fdsBefore} before, ${after.surfaces - before.surfaces} more surfaces`);
});
