'use strict';
// The camera's far end stalling or going away while the feed pushes: a stalled extension fills
// the sink queue, and the feed refuses further frames cheaply, counting them as dropped, with one
// slot always free; an extension that ends leaves the feed connected to a dead queue, which it
// does not notice, until the host disconnects and connects to the next one.
const sim = require('../helpers/sim');
const test = require('node:test');
const assert = require('node:assert/strict');
const { startExtension, testPattern } = require('./fixture');

const feed = sim.loadAddon('camera_feed');
const frame = testPattern(320, 240);
const options = { width: 320, height: 240, rotation: 90, mirror: true };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Pushes until one is taken, for at most limitMs; answers whether one was.
async function pushUntilTaken(limitMs = 20000) {
  const deadline = Date.now() + limitMs;
  while (Date.now() < deadline) {
    if (feed.pushFrame(frame, options)) return true;
    await sleep(5);
  }
  return false;
}

test('queue full with a stalled reader: refused before conversion, counted as dropped, one slot kept free', async (t) => {
  const extension = await startExtension(sim, () => feed.isExtensionActive());
  t.after(() => extension.stop());
  assert.equal(feed.connect(), true);
  // The extension stops taking frames off the sink: everything pushed now stays queued.
  extension.child.kill('SIGSTOP');
  try {
    let taken = 0;
    while (taken < 10 && feed.pushFrame(frame, options)) taken++;
    // The sink holds 4; the one the extension had already asked for may have left the queue.
    assert.ok(taken >= 3 && taken <= 4, `${taken} frames were taken by a stalled camera`);
    const full = feed.getStats();
    assert.deepEqual({ pushed: full.pushed, dropped: full.dropped }, { pushed: taken, dropped: 1 });
    for (let i = 0; i < 5; i++) assert.equal(feed.pushFrame(frame, options), false);
    assert.deepEqual(feed.getStats(), { ...full, dropped: 6 }, 'each refusal is counted and nothing else changes');
  } finally {
    extension.child.kill('SIGCONT');
  }
  // Once the extension takes frames again, pushes are taken again.
  assert.equal(await pushUntilTaken(), true);
  feed.disconnect();
});

test('the extension ending while the feed pushes: refusals, then recovery by disconnect and connect', async () => {
  let extension = await startExtension(sim, () => feed.isExtensionActive());
  assert.equal(feed.connect(), true);
  assert.equal(await pushUntilTaken(), true);
  await extension.stop('SIGKILL');
  assert.equal(feed.isExtensionActive(), false);
  // The feed does not notice: it stays connected, and frames fill the dead queue until they
  // are refused and counted.
  let results = [];
  for (let i = 0; i < 8; i++) results.push(feed.pushFrame(frame, options));
  assert.equal(results.at(-1), false, JSON.stringify(results));
  assert.ok(feed.getStats().dropped >= 1);
  assert.equal(feed.connect(), true, 'already connected');
  assert.equal(feed.disconnect(), true);
  assert.equal(feed.connect(), false, 'no camera');
  extension = await startExtension(sim, () => feed.isExtensionActive());
  try {
    assert.equal(feed.connect(), true);
    assert.deepEqual(feed.getStats(), { pushed: 0, dropped: 0, avgConvertMs: 0 });
    assert.equal(await pushUntilTaken(), true);
    results = [];
    for (let i = 0; i < 20; i++) { results.push(feed.pushFrame(frame, options)); await sleep(2); }
    assert.ok(results.filter(Boolean).length >= 1);
    feed.disconnect();
  } finally {
    await extension.stop();
  }
});
