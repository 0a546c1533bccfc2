'use strict';
// Ten thousand frames through the whole chain (sink queue, extension, source stream, reader)
// leave no buffer, surface, mapping or descriptor behind in any of the processes.
const test = require('node:test');
const assert = require('node:assert');
const { sim, sleep, until, openFds, surfaceMappings } = require('./fixture');

const FRAMES = 10000;
// The first frames also go on to a reader in this process; the rest only through the sink and
// the extension (the reader's side is the same code per frame, and slower to run).
const READ_FRAMES = 1000;

function live() {
  const all = sim.liveObjects();
  const pick = (name) => all[name] || 0;
  return { buffers: pick('CVPixelBuffer'), samples: pick('CMSampleBuffer'), surfaces: pick('IOSurface'),
    queues: pick('CMSimpleQueue') };
}

test(`${FRAMES} enqueues: every buffer handed on and reported, nothing left behind`, async (t) => {
  const { child } = await sim.startCameraExtension();
  t.after(() => sim.stopCameraExtension(child));
  const baseline = live();
  const ownFds = openFds(process.pid);
  const reader = sim.cameraOpenReader();
  const sink = sim.cameraOpenSink();
  // Warm up, so both processes hold what they keep for the life of a stream.
  const WARM_UP = 20;
  for (let i = 0; i < WARM_UP; i++) {
    sim.cameraEnqueue(sink.handle, { luma: i, chroma: 128 });
    await until(() => sim.cameraSinkStatus(sink.handle).count === 0, { what: 'warm-up' });
  }
  await sleep(100);
  const extFds = openFds(child.pid);
  const extMaps = surfaceMappings(child.pid);
  const links = sim.cameraLinkStats();

  let refused = 0;
  let readerFrames = 0;
  for (let i = 0; i < FRAMES; i++) {
    // A producer that keeps one slot free, like the feed's queue-full policy.
    const end = Date.now() + 20000;
    while (sim.cameraSinkStatus(sink.handle).count >= sink.capacity - 1) {
      assert.ok(Date.now() < end, 'the extension keeps consuming');
      await new Promise((r) => setImmediate(r));
    }
    if (sim.cameraEnqueue(sink.handle, { luma: i & 0xff, chroma: 128 }).status !== 0) refused++;
    if (i === READ_FRAMES) {
      await until(() => sim.cameraSinkStatus(sink.handle).count === 0, { what: 'the sink to drain' });
      await sleep(50);
      readerFrames = sim.cameraReaderStats(reader).records.filter((r) => !r.placeholder).length;
      sim.cameraCloseReader(reader);
    }
  }
  assert.strictEqual(refused, 0);
  await until(() => sim.cameraSinkStatus(sink.handle).count === 0, { what: 'the sink to drain' });
  await until(() => sim.cameraLinkStats().scheduledOutputs - links.scheduledOutputs === FRAMES,
    { what: 'every buffer reported as scheduled output' });
  const after = sim.cameraLinkStats();
  assert.strictEqual(after.buffersSent - links.buffersSent, FRAMES);
  assert.strictEqual(after.lastScheduledSequence, links.lastScheduledSequence + FRAMES);
  // The reader saw relayed frames (the extension drops frames for a reader that falls behind).
  assert.ok(readerFrames > 0 && readerFrames <= WARM_UP + READ_FRAMES + 1, `frames read: ${readerFrames}`);
  // The feeding pool reused its surfaces instead of making one per frame.
  assert.ok(live().surfaces - baseline.surfaces <= 16, `surfaces alive: ${live().surfaces}`);
  await sleep(100);
  assert.ok(openFds(child.pid) <= extFds, `extension descriptors: ${openFds(child.pid)} > ${extFds}`);
  assert.ok(surfaceMappings(child.pid) <= extMaps + 2, `extension surface mappings: ${surfaceMappings(child.pid)}`);

  sim.cameraCloseSink(sink.handle);
  assert.deepStrictEqual(live(), baseline);
  assert.strictEqual(openFds(process.pid), ownFds);
});
