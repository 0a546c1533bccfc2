'use strict';
// camera_feed against a running camera extension: discovery, connection, the push path's
// refusals and counters, and the standard-error lines.
const sim = require('../helpers/sim');
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('child_process');
const { startExtension, testPattern } = require('./fixture');

const feed = sim.loadAddon('camera_feed');
let extension;

test.before(async () => { extension = await startExtension(sim, () => feed.isExtensionActive()); });
test.after(async () => { feed.disconnect(); if (extension) await extension.stop(); });

// Runs a script in a child node process that shares this file's simulated Mac (and so its
// camera); answers its exit status and standard streams. `feed` is loaded there.
function inChild(script) {
  const prelude = `const feed = require(${JSON.stringify(sim.addonPath('camera_feed'))});\n`;
  const r = spawnSync(process.execPath, ['-e', prelude + script], { encoding: 'utf8', timeout: 60000 });
  return { status: r.status, signal: r.signal, stdout: r.stdout, stderr: r.stderr };
}

test('the camera is found, and debugInfo lists its streams with direction and id', () => {
  assert.equal(feed.isExtensionActive(), true);
  const text = feed.debugInfo();
  const info = JSON.parse(text);
  assert.equal(text, JSON.stringify(info), 'compact JSON');
  assert.equal(info.deviceFound, true);
  assert.ok(Number.isInteger(info.deviceID) && info.deviceID > 1, `device id ${info.deviceID}`);
  const m = info.streams.match(/^Panevo Camera\.Video dir=0 id=(\d+) \| Panevo Camera\.Sink dir=1 id=(\d+)$/);
  assert.ok(m, info.streams);
  assert.notEqual(m[1], m[2]);
});

test('connect twice is true both times and resets the statistics only the first time', () => {
  feed.disconnect();
  assert.equal(feed.connect(), true);
  assert.deepEqual(feed.getStats(), { pushed: 0, dropped: 0, avgConvertMs: 0 });
  assert.equal(feed.pushFrame(testPattern(64, 48), { width: 64, height: 48 }), true, 'an empty queue has room');
  assert.equal(feed.connect(), true);
  const stats = feed.getStats();
  assert.equal(stats.pushed, 1);
  assert.ok(stats.avgConvertMs > 0, JSON.stringify(stats));
  // Statistics survive disconnect; pushes are refused uncounted; the next connect resets them.
  assert.equal(feed.disconnect(), true);
  assert.equal(feed.pushFrame(testPattern(64, 48), { width: 64, height: 48 }), false);
  assert.equal(feed.getStats().pushed, 1);
  assert.equal(feed.connect(), true);
  assert.deepEqual(feed.getStats(), { pushed: 0, dropped: 0, avgConvertMs: 0 });
});

// Pushes once the camera has room: a push refused as dropped (the extension has not yet taken
// the frames before it) is tried again after a pause. Answers the result and both statistics.
async function pushWhenRoom(args) {
  for (let attempt = 0; ; attempt++) {
    const before = feed.getStats();
    const result = feed.pushFrame(...args);
    const after = feed.getStats();
    if (result || after.dropped === before.dropped || attempt === 1000) return { result, before, after };
    await new Promise((r) => setTimeout(r, 5));
  }
}

test('pushFrame: what is taken and what is refused, and which refusals count as dropped', async () => {
  assert.equal(feed.connect(), true);
  const i420 = testPattern(4, 4);  // 16 + 4 + 4 bytes
  const nv12 = new Uint8Array(24);
  const cases = [
    ['packed I420', i420, { width: 4, height: 4 }, true],
    ['one argument', i420, undefined, false],
    ['width 0', i420, { width: 0, height: 4 }, false],
    ['height 4097', i420, { width: 4, height: 4097 }, false],
    ['negative width', i420, { width: -4, height: 4 }, false],
    ['no options object', i420, 7, false],
    ['stride -1', i420, { width: 4, height: 4, layout: [{ offset: 0, stride: -1 }, {}, {}] }, false],
    ['offset -1 in an ignored fourth entry', i420, { width: 4, height: 4, layout: [{}, {}, {}, { offset: -1 }] }, false],
    ['four entries: packed default', i420, { width: 4, height: 4, layout: [{ stride: 1 }, {}, {}, {}] }, true],
    ['NV12 with three entries: packed default', nv12, { width: 4, height: 4, format: 'NV12', layout: [{}, {}, {}] }, true],
    ['NV12 with its two entries', nv12, { width: 4, height: 4, format: 'NV12', layout: [{ stride: 4 }, { offset: 16, stride: 4 }] }, true],
    ['strides wider than rows', new Uint8Array(64), { width: 4, height: 4, layout: [{ stride: 6 }, { offset: 30, stride: 3 }, { offset: 40, stride: 3 }] }, true],
    ['one byte short', i420.subarray(1), { width: 4, height: 4 }, false],
    ['an ArrayBuffer', i420.slice().buffer, { width: 4, height: 4 }, true],
    ['a Node Buffer', Buffer.from(i420), { width: 4, height: 4 }, true],
    ['Uint16Array: its element count is the length', new Uint16Array(24), { width: 4, height: 4 }, true],
    ['Uint16Array of 24 bytes counts 12', new Uint16Array(12), { width: 4, height: 4 }, false],
    ['a DataView', new DataView(i420.buffer), { width: 4, height: 4 }, false],
    ['an empty frame', new Uint8Array(0), { width: 4, height: 4 }, false],
    ['an array of numbers', Array.from(i420), { width: 4, height: 4 }, false],
    ['rotation and mirror of any kind', i420, { width: 4, height: 4, rotation: -450, mirror: true }, true],
    ['a huge rotation', i420, { width: 4, height: 4, rotation: 2 ** 31 - 1 }, true],
  ];
  for (const [what, data, options, expected] of cases) {
    const { result, before, after } = await pushWhenRoom(options === undefined ? [data] : [data, options]);
    assert.equal(result, expected, what);
    assert.equal(after.pushed - before.pushed, expected ? 1 : 0, what);
    assert.equal(after.dropped, before.dropped, `${what}: not counted as dropped`);
  }
});

test('failures write one "[camera-feed] " line each; silent refusals write nothing', () => {
  const r = inChild(`
    if (!feed.connect()) process.exit(3);
    const f = new Uint8Array(23);
    const results = [
      feed.pushFrame(f, { width: 4, height: 4 }),
      feed.pushFrame(f, { width: 4, height: 4, format: 'NV12' }),
      feed.pushFrame(f, { width: 4, height: 4, format: 'NV12 and more' }),
      feed.pushFrame(f, { width: 4, height: 4, format: 'nv12' }),
      feed.pushFrame(f, { width: 4, height: 4, layout: [{}, {}, {}, {}] }),
      feed.pushFrame(f, { width: 4, height: 4, format: 'NV12', layout: [{ stride: 4 }, { offset: 20, stride: 4 }] }),
      feed.pushFrame(f, { width: 4, height: 4, layout: [{ stride: -1 }, {}, {}] }),
      feed.pushFrame(f, { width: 0, height: 4 }),
      feed.pushFrame(f),
    ];
    feed.disconnect();
    process.stdout.write(JSON.stringify(results));
  `);
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(JSON.parse(r.stdout), [false, false, false, false, false, false, false, false, false]);
  assert.equal(r.stderr, [
    '[camera-feed] LoadPlanar failed len=23 w=4 h=4 nv12=0 planes=0',
    '[camera-feed] LoadPlanar failed len=23 w=4 h=4 nv12=1 planes=0',
    '[camera-feed] LoadPlanar failed len=23 w=4 h=4 nv12=1 planes=0',
    '[camera-feed] LoadPlanar failed len=23 w=4 h=4 nv12=0 planes=0',
    '[camera-feed] LoadPlanar failed len=23 w=4 h=4 nv12=0 planes=4',
    '[camera-feed] LoadPlanar failed len=23 w=4 h=4 nv12=1 planes=2',
    '',
  ].join('\n'));
});

test('a getter that disconnects while the options are read makes the push refuse, not crash', () => {
  assert.equal(feed.connect(), true);
  const frame = testPattern(4, 4);
  const options = { width: 4, get height() { feed.disconnect(); return 4; } };
  assert.equal(feed.pushFrame(frame, options), false);
  const detaching = { width: 4, height: 4, get mirror() { structuredClone(frame.buffer, { transfer: [frame.buffer] }); return false; } };
  assert.equal(feed.connect(), true);
  assert.equal(feed.pushFrame(frame, detaching), false, 'the frame was detached before its bytes were taken');
  assert.equal(feed.getStats().pushed, 0);
});

test('platform failures: each writes its line, is not counted, and the next call recovers', () => {
  const r = inChild(`
    const sim = require(${JSON.stringify(require.resolve('../../platform/control'))});
    const f = new Uint8Array(24);
    const push = () => feed.pushFrame(f, { width: 4, height: 4 });
    const results = [];
    sim.setFailure('CMIOStreamCopyBufferQueue'); results.push(feed.connect());
    sim.setFailure('CMIODeviceStartStream'); results.push(feed.connect());
    results.push(feed.connect());
    sim.setFailure('CVPixelBufferPoolCreate'); results.push(push());
    sim.setFailure('CVPixelBufferPoolCreatePixelBuffer'); results.push(push());
    sim.setFailure('CMVideoFormatDescriptionCreateForImageBuffer'); results.push(push());
    sim.setFailure('CMSampleBufferCreateForImageBuffer'); results.push(push());
    results.push(push());
    const live = () => sim.liveObjects().CMSampleBuffer ?? 0;
    const held = live();
    sim.setFailure('CMSimpleQueueEnqueue'); results.push(push());
    results.push(live() - held);
    results.push(feed.getStats());
    feed.disconnect();
    process.stdout.write(JSON.stringify(results));
  `);
  assert.equal(r.status, 0, r.stderr);
  const results = JSON.parse(r.stdout);
  assert.deepEqual(results.slice(0, 9), [false, false, true, false, false, false, false, true, false]);
  assert.ok(results[9] <= 0, 'the refused sample buffer was released');
  // Only the refused enqueue counts as dropped; it writes no line.
  assert.deepEqual({ pushed: results[10].pushed, dropped: results[10].dropped }, { pushed: 1, dropped: 1 });
  const what = 0x77686174;  // 'what', the hardware interface's unspecified error
  assert.equal(r.stderr, [
    `[camera-feed] CopyBufferQueue failed status=${what} queue=(nil)`,
    `[camera-feed] StartStream failed status=${what}`,
    '[camera-feed] EnsureOutputResources failed',
    '[camera-feed] RenderToPixelBuffer failed',
    '[camera-feed] CMSampleBufferCreate failed status=-12730',
    '',
  ].join('\n'));
});
