'use strict';
// Start, stop and start again under a streaming phone leaves no platform object, thread or
// descriptor behind.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const { sim, mirror, plug, record, waitFor, settle, fresh } = require('./fixture');

test.beforeEach(fresh);

const threads = () => fs.readdirSync('/proc/self/task').length;
const descriptors = () => fs.readdirSync('/proc/self/fd').length;

async function quiet() {
  // Threads that end after stop (encoder workers, capture threads) are joined by then; give the
  // event loop a turn for deliveries still queued.
  await settle(30);
}

test('200 starts and stops under a streaming phone leak no object, thread or descriptor', async () => {
  plug('A', { width: 64, height: 48, fps: 240 });
  const r = record();
  // A first capture brings up what lives for the whole process (the capture queue, observers).
  mirror.start('A');
  await waitFor(() => r.frames.length >= 1, 'a first frame');
  mirror.stop();
  await quiet();
  const objects = sim.liveObjects();
  const t0 = threads();
  const fd0 = descriptors();
  let withFrames = 0;
  for (let i = 0; i < 200; i++) {
    const before = r.frames.length;
    assert.deepEqual(mirror.start('A', { maxFps: 30 }), { ok: true });
    // Every tenth round waits for a frame, so that encoders are built and torn down mid-stream.
    if (i % 10 === 0) {
      await waitFor(() => r.frames.length > before, `a frame in round ${i}`);
      withFrames++;
    } else {
      await settle(1);
    }
    mirror.stop();
    // Each round's events are delivered before the next round, so that none is dropped at the
    // 64-event queue however slowly this thread runs.
    await waitFor(() => r.of('stopped').length === i + 2, `stopped of round ${i}`);
  }
  await quiet();
  assert.equal(withFrames, 20);
  assert.deepEqual(sim.liveObjects(), objects);
  assert.equal(threads(), t0);
  assert.equal(descriptors(), fd0);
  assert.equal(sim.captureSessions().length, 0);
  assert.equal(r.of('started').length, 201);
});
