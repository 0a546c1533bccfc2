'use strict';
// Frames across processes: a feeder process enqueues on the sink, the extension relays each sink
// buffer unchanged to the source stream, and a reader in this process sees the very surface the
// feeder filled. While the sink is idle for a second, placeholders go out instead.
const test = require('node:test');
const assert = require('node:assert');
const { sim, sleep, until, startFeeder } = require('./fixture');
const { pattern } = require('./pattern');

const QUEUE_IS_FULL = -12773;

test('a frame enqueued by another process reaches the reader as the same surface with the same pixels', async (t) => {
  const { child } = await sim.startCameraExtension();
  const feeder = await startFeeder();
  t.after(async () => {
    await feeder.close();
    await sim.stopCameraExtension(child);
  });
  assert.strictEqual(feeder.capacity, 4, 'the sink queue has the capacity the stream announces');
  const reader = sim.cameraOpenReader();
  for (const seed of [1, 2, 3]) {
    const sent = await feeder.request({ cmd: 'pattern', seed });
    assert.strictEqual(sent.status, 0);
    const rec = await until(() => sim.cameraReaderStats(reader).records.find((r) => r.surfaceID === sent.surfaceID),
      { what: `frame ${seed}` });
    assert.strictEqual(rec.placeholder, false);
    // The reader maps the memory the feeder filled: same surface, same kernel object.
    assert.strictEqual(rec.inode, sent.inode);
    const frame = sim.cameraReaderFrame(reader);
    if (frame.surfaceID !== sent.surfaceID) continue;  // a placeholder came after it
    const want = pattern(seed);
    assert.strictEqual(frame.width, 1920);
    assert.strictEqual(frame.height, 1080);
    assert.strictEqual(frame.pixelFormat, 0x34323076);
    assert.ok(frame.luma.equals(want.luma), 'luma unchanged');
    assert.ok(frame.chroma.equals(want.chroma), 'chroma unchanged');
    assert.deepStrictEqual(frame.attachments,
      { CVImageBufferColorPrimaries: 'ITU_R_709_2', CVImageBufferYCbCrMatrix: 'ITU_R_709_2' });
  }
  sim.cameraCloseReader(reader);
});

test('placeholders: at once with no sink, gone while the sink delivers, back a second after its last frame', async (t) => {
  const { child } = await sim.startCameraExtension();
  const feeder = await startFeeder();
  t.after(async () => {
    await feeder.close();
    await sim.stopCameraExtension(child);
  });
  const opened = sim.hostTimeNanos();
  const reader = sim.cameraOpenReader();
  await until(() => sim.cameraReaderStats(reader).frames >= 10, { what: 'ten placeholders' });
  let records = sim.cameraReaderStats(reader).records;
  assert.ok(records.every((r) => r.placeholder), 'only placeholders before any sink frame');
  assert.ok(records[0].arrivalNs - opened < 1e9, 'the first placeholder comes on the first tick');
  // Each placeholder carries the host time it was made as its presentation time.
  for (const r of records) assert.ok(r.presentationNs > opened && r.presentationNs <= r.arrivalNs);

  const burst = await feeder.request({ cmd: 'burst', count: 45, fps: 30 });
  assert.strictEqual(burst.sent, 45);
  await sleep(2200);
  const resumeAt = sim.hostTimeNanos();
  assert.strictEqual((await feeder.request({ cmd: 'burst', count: 10, fps: 30 })).sent, 10);
  await sleep(300);
  // Every sink buffer was taken and reported back, whether or not a reader kept up.
  assert.strictEqual((await feeder.request({ cmd: 'linkStats' })).scheduledOutputs, 55);
  records = sim.cameraReaderStats(reader).records;
  const before = records.filter((r) => r.arrivalNs < resumeAt);
  const firstSink = before.findIndex((r) => !r.placeholder);
  const lastSink = before.length - 1 - [...before].reverse().findIndex((r) => !r.placeholder);
  assert.ok(firstSink >= 0, 'sink frames were relayed');
  // While frames came at 30 per second, no placeholder went out between them, except one a tick
  // made before the sink frame ahead of it arrived, or one after a real second of silence (a
  // starved feeder on a loaded machine).
  const unexplained = (list, from) => list.slice(from).filter((r, k) => {
    if (!r.placeholder) return false;
    const previous = list.slice(from, from + k).reverse().find((x) => !x.placeholder);
    return previous && r.presentationNs > previous.arrivalNs + 50e6 && r.arrivalNs - previous.arrivalNs < 900e6;
  });
  assert.deepStrictEqual(unexplained(before.slice(0, lastSink + 1), firstSink), [], 'no placeholder among sink frames');
  // After the last sink frame, placeholders come back about a second later, at about 30 a second.
  const idle = before.slice(lastSink + 1);
  assert.ok(idle.length >= 10 && idle.every((r) => r.placeholder), `placeholders while idle: ${idle.length}`);
  const gapMs = (idle[0].arrivalNs - before[lastSink].arrivalNs) / 1e6;
  assert.ok(gapMs >= 900 && gapMs < 2000, `first placeholder ${gapMs} ms after the last sink frame`);
  const spanS = (idle[idle.length - 1].arrivalNs - idle[0].arrivalNs) / 1e9;
  const rate = (idle.length - 1) / spanS;
  assert.ok(rate > 15 && rate < 45, `placeholder rate ${rate} per second`);
  // Frames again: placeholders stop (one tick that had already decided may still arrive).
  const after = records.filter((r) => r.arrivalNs >= resumeAt);
  const resumed = after.findIndex((r) => !r.placeholder);
  assert.ok(resumed >= 0, 'the second burst was relayed');
  assert.deepStrictEqual(unexplained(after, resumed), [], 'placeholders stop when frames come again');
  sim.cameraCloseReader(reader);
});

test('the sink is consumed and reported while no application reads; nothing reaches a later reader', async (t) => {
  const { child } = await sim.startCameraExtension();
  const feeder = await startFeeder();
  t.after(async () => {
    await feeder.close();
    await sim.stopCameraExtension(child);
  });
  const sent = await feeder.request({ cmd: 'pattern', seed: 9 });
  assert.strictEqual(sent.status, 0);
  let link;
  for (let i = 0; (link = await feeder.request({ cmd: 'linkStats' })).scheduledOutputs < 1; i++) {
    assert.ok(i < 500, 'the frame is reported as scheduled output');
    await sleep(10);
  }
  assert.deepStrictEqual(await feeder.request({ cmd: 'status' }), { count: 0, capacity: 4 }, 'consumed');
  assert.strictEqual(link.buffersSent, 1);
  assert.strictEqual(link.scheduledOutputs, 1, 'reported as scheduled output');
  assert.strictEqual(link.lastScheduledSequence, 1);
  const reader = sim.cameraOpenReader();
  await until(() => sim.cameraReaderStats(reader).frames >= 5, { what: 'frames' });
  // The consumed frame was dropped, and the sink counts as idle for a second: placeholders wait.
  const records = sim.cameraReaderStats(reader).records;
  assert.ok(records.every((r) => r.surfaceID !== sent.surfaceID && r.placeholder));
  sim.cameraCloseReader(reader);
});

test('a stalled extension fills the sink queue to its capacity; it drains when the extension runs again', async (t) => {
  const { child } = await sim.startCameraExtension();
  const sink = sim.cameraOpenSink();
  t.after(async () => {
    process.kill(child.pid, 'SIGCONT');
    sim.cameraCloseSink(sink.handle);
    await sim.stopCameraExtension(child);
  });
  process.kill(child.pid, 'SIGSTOP');
  const statuses = [];
  for (let i = 0; i < 6; i++) statuses.push(sim.cameraEnqueue(sink.handle, { luma: 50, chroma: 128 }).status);
  // The link hands one buffer on for the request the extension made before it stalled.
  const accepted = statuses.filter((s) => s === 0).length;
  assert.ok(accepted === 4 || accepted === 5, `accepted ${accepted}: ${statuses}`);
  assert.deepStrictEqual(statuses.slice(accepted), Array(6 - accepted).fill(QUEUE_IS_FULL));
  assert.deepStrictEqual(sim.cameraSinkStatus(sink.handle), { count: 4, capacity: 4 });
  process.kill(child.pid, 'SIGCONT');
  await until(() => sim.cameraSinkStatus(sink.handle).count === 0, { what: 'the queue to drain' });
  assert.strictEqual(sim.cameraEnqueue(sink.handle, { luma: 50, chroma: 128 }).status, 0);
});

test('a slow reader fills only its own queue; placeholders stop while it holds all eight pool buffers', async (t) => {
  const { child } = await sim.startCameraExtension();
  const feeder = await startFeeder();
  t.after(async () => {
    await feeder.close();
    await sim.stopCameraExtension(child);
  });
  // The slow reader is an application of its own (here the feeder's process).
  await feeder.request({ cmd: 'slowReader' });
  const slowStats = () => feeder.request({ cmd: 'readerStats' });
  for (let i = 0; (await slowStats()).queueCount < 8; i++) {
    assert.ok(i < 500, 'the slow queue fills');
    await sleep(10);
  }
  // It holds 8 placeholder buffers: the pool is at its allocation threshold and every tick sends
  // nothing, to anyone.
  const reader = sim.cameraOpenReader();
  await sleep(400);
  assert.strictEqual(sim.cameraReaderStats(reader).frames, 0);
  // Sink frames come from the feeder's own buffers: they reach the reader that keeps up, while the
  // full queue of the slow one drops them.
  const before = await slowStats();
  assert.strictEqual((await feeder.request({ cmd: 'burst', count: 30, fps: 30 })).sent, 30);
  for (let i = 0; (await feeder.request({ cmd: 'linkStats' })).scheduledOutputs < 30; i++) {
    assert.ok(i < 500, 'every sink frame is taken');
    await sleep(10);
  }
  await sleep(100);
  const after = await slowStats();
  assert.strictEqual(after.queueCount, 8);
  assert.strictEqual(after.frames, 0, 'the slow reader took nothing');
  assert.ok(after.dropped > before.dropped, 'its full queue dropped what came');
  const seen = sim.cameraReaderStats(reader).records;
  assert.ok(seen.length > 0 && seen.every((r) => !r.placeholder), `relayed to the reader that keeps up: ${seen.length}`);
  await feeder.request({ cmd: 'closeReader' });
  await until(() => sim.cameraReaderStats(reader).records.filter((r) => r.placeholder).length >= 5,
    { what: 'placeholders once the buffers came back' });
  sim.cameraCloseReader(reader);
});
