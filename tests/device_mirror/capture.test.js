'use strict';
// A capture from outside: the events of a start, device changes, unplugging, runtime errors,
// encoder failures, stalls, size changes and statistics.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('child_process');
const path = require('path');
const { sim, mirror, plug, record, waitFor, settle, fresh } = require('./fixture');

test.beforeEach(fresh);

test('a start emits diagnostics then started; running, first-frame and format follow; frames arrive', async () => {
  plug('A', {
    name: 'Anna',
    formats: [{ mediaType: 'muxx', width: 160, height: 120 }, { mediaType: 'vide', width: 80, height: 60 },
      { mediaType: 'soun', width: 0, height: 0 }, { mediaType: 'abcd', width: 7, height: 9 }],
    activeFormat: 0,
    ports: [{ mediaType: 'vide', enabled: true }, { mediaType: 'soun', enabled: false }],
  });
  const r = record();
  assert.deepEqual(mirror.start('A', { maxFps: 30 }), { ok: true });
  assert.equal(mirror.isActive(), true);
  await waitFor(() => r.frames.length >= 3, 'three frames');
  const names = r.names();
  // "running" comes from the capture system's thread, unordered against "started".
  assert.ok(names.includes('running'));
  assert.deepEqual(names.filter((n) => n !== 'running').slice(0, 2), ['diagnostics', 'started']);
  assert.ok(names.indexOf('first-frame') < names.indexOf('format'));
  const [diag] = r.of('diagnostics');
  assert.deepEqual(diag.formats, ['muxed 160x120', 'video 80x60', 'audio 0x0', 'other 7x9']);
  assert.deepEqual(diag.connections, [{ active: false, enabled: true, ports: 1 }]);
  assert.deepEqual(diag.inputPorts, ['vide enabled=1', 'soun enabled=0']);
  assert.match(diag.activeFormat, /160x120/);
  assert.equal(diag.preset, 'AVCaptureSessionPresetHigh');
  assert.deepEqual(diag.audio, { enabled: true, volume: 1, available: true });
  assert.deepEqual(r.of('started'), [{ event: 'started', uniqueID: 'A', name: 'Anna' }]);
  assert.deepEqual(r.of('first-frame'), [{ event: 'first-frame', width: 160, height: 120, pixelFormat: 875704438 }]);
  assert.deepEqual(r.of('format'), [{ event: 'format', width: 160, height: 120 }]);
  const [first] = r.frames;
  assert.equal(first.info.isKeyFrame, true);
  assert.deepEqual(Object.keys(first.info), ['isKeyFrame', 'pts', 'width', 'height']);
  assert.deepEqual([...first.buffer.subarray(0, 5)], [0, 0, 0, 1, 0x67]);  // SPS first
  assert.equal(sim.captureSessions().at(-1).videoOutputs[0].pixelFormat, 875704438);
  assert.equal(sim.captureSessions().at(-1).videoOutputs[0].discardsLate, true);
  mirror.stop();
  await waitFor(() => r.of('stopped').length === 1, 'stopped');
  assert.equal(mirror.isActive(), false);
});

test('statistics once a second while frames arrive, none while the phone stalls', async () => {
  plug('A');
  const r = record();
  mirror.start('A', { maxFps: 24, bitrate: 2000000 });
  const stats = await waitFor(() => r.of('stats')[0], 'stats');
  assert.equal(stats.fps, 24);
  assert.equal(stats.bitrate, 2000000);
  assert.equal(stats.width, 160);
  assert.equal(stats.height, 120);
  assert.equal(stats.encoder, 'VideoToolbox');
  assert.ok(stats.captureFps > 0 && stats.encodeFps > 0 && stats.encodeMs >= 0 && stats.dropped >= 0, JSON.stringify(stats));
  sim.setPhoneStalled('A', true);
  await settle(100);
  const during = r.of('stats').length;
  const framesDuring = r.frames.length;
  await settle(1300);
  assert.equal(r.of('stats').length, during);
  assert.equal(r.frames.length, framesDuring);
  sim.setPhoneStalled('A', false);
  await waitFor(() => r.of('stats').length > during, 'stats after the stall');
  mirror.stop();
});

test('unplugging the captured phone mid-stream: devices event, device-disconnected, stopped', async () => {
  plug('A');
  plug('B');
  const r = record();
  mirror.setAllowScreenCaptureDevices();
  // Allowing announces the phones already plugged.
  await waitFor(() => r.devices.length === 2, 'the announcements');
  assert.deepEqual(r.devices.map((d) => [d.change, d.uniqueID]), [['connected', 'A'], ['connected', 'B']]);
  r.devices.length = 0;
  mirror.start('A');
  await waitFor(() => r.frames.length >= 2, 'frames');
  sim.unplugPhone('B');
  await waitFor(() => r.devices.length === 1, 'the devices event of B');
  assert.deepEqual(r.devices[0], { event: 'devices', change: 'disconnected', uniqueID: 'B', name: 'Phone B', muxed: true });
  assert.equal(mirror.isActive(), true);
  sim.unplugPhone('A');
  await waitFor(() => r.of('stopped').length === 1, 'stopped');
  assert.deepEqual(r.devices[1], { event: 'devices', change: 'disconnected', uniqueID: 'A', name: 'Phone A', muxed: true });
  const names = r.names();
  assert.equal(names.indexOf('stopped'), names.length - 1);
  assert.deepEqual(r.events.at(-2), { event: 'error', error: 'device-disconnected' });
  assert.equal(mirror.isActive(), false);
  assert.equal(sim.captureSessions().filter((s) => s.running).length, 0);
  const framesAfter = r.frames.length;
  await settle(200);
  assert.equal(r.frames.length, framesAfter);
  // Plugged back in, it is announced and can be captured again.
  plug('A');
  await waitFor(() => r.devices.length === 3, 'connected again');
  assert.equal(r.devices[2].change, 'connected');
  assert.deepEqual(mirror.start('A'), { ok: true });
  mirror.stop();
});

test('device changes of every kind reach the devices channel; a non-function unregisters', async () => {
  const r = record();
  mirror.setAllowScreenCaptureDevices();
  plug('CAM', { muxed: false, name: 'Webcam' });
  await waitFor(() => r.devices.length === 1, 'devices event');
  assert.deepEqual(r.devices[0], { event: 'devices', change: 'connected', uniqueID: 'CAM', name: 'Webcam', muxed: false });
  mirror.onDevicesChanged('not a function');
  sim.unplugPhone('CAM');
  await settle(100);
  assert.equal(r.devices.length, 1);
});

test('onEvent with a non-function unregisters: later events are dropped', async () => {
  plug('A');
  const r = record();
  mirror.onEvent(7);
  mirror.start('A');
  await waitFor(() => r.frames.length >= 1, 'frames');
  mirror.stop();
  await settle();
  assert.deepEqual(r.events, []);
});

test('runtime errors from the capture system arrive as events and leave capture running', async () => {
  plug('A');
  const r = record();
  mirror.start('A');
  await waitFor(() => r.frames.length >= 1, 'frames');
  assert.equal(sim.postCaptureRuntimeError('A', 'Media services were reset.'), 1);
  await waitFor(() => r.of('runtime-error').length, 'runtime-error');
  assert.deepEqual(r.of('runtime-error'), [{ event: 'runtime-error', error: 'Media services were reset.' }]);
  assert.equal(mirror.isActive(), true);
  mirror.stop();
  // The stopped session's observers are gone: a later error reaches nobody.
  assert.equal(sim.postCaptureRuntimeError('', 'late'), 0);
});

test('encoder failures halt capture with an error event until stop/start', async () => {
  plug('A');
  const cases = [
    ['VTCompressionSessionCreate', /^VideoToolbox H\.264 encoder creation failed \(-\d+\)$/],
    ['VTCompressionSessionPrepareToEncodeFrames', /^VideoToolbox encoder preparation failed \(-\d+\)$/],
  ];
  for (const [op, message] of cases) {
    const r = record();
    sim.setFailure(op, 1);
    mirror.start('A');
    await waitFor(() => r.of('error').length, `error for ${op}`);
    assert.match(r.of('error')[0].error, message);
    assert.equal(mirror.isActive(), false, 'halted');
    assert.equal(sim.captureSessions().filter((s) => s.running).length, 1, 'the session keeps running');
    await settle(150);
    assert.equal(r.frames.length, 0);
    assert.equal(r.of('format').length, 0);
    mirror.stop();
    await waitFor(() => r.of('stopped').length === 1, 'stopped after halt');
    assert.equal(sim.captureSessions().filter((s) => s.running).length, 0);
    sim.clearFailures();
  }
});

test('failed submissions drop the frame, count it and force the next key frame', async () => {
  plug('A');
  const r = record();
  mirror.start('A');
  await waitFor(() => r.frames.length >= 3, 'frames');
  const before = r.frames.length;
  sim.setFailure('VTCompressionSessionEncodeFrame', 2);
  await waitFor(() => Object.keys(sim.failures()).length === 0 && r.frames.length >= before + 2, 'frames after failures');
  const after = r.frames.slice(before);
  const firstAfter = after.findIndex((f) => !f.info.isKeyFrame) === 0 ? null : after.find((f) => f.info.isKeyFrame);
  assert.ok(firstAfter, 'a key frame follows the failed submissions');
  await waitFor(() => r.of('stats').some((s) => s.dropped >= 2) || r.of('stats').reduce((a, s) => a + s.dropped, 0) >= 2,
    'the drops in statistics');
  mirror.stop();
});

test('a size change mid-stream: format event before the next frame, which is a key frame of the new size', async () => {
  plug('A');
  const r = record();
  mirror.start('A');
  await waitFor(() => r.frames.length >= 3, 'frames');
  sim.setPhoneSize('A', 120, 160);
  await waitFor(() => r.frames.some((f) => f.info.width === 120), 'a turned frame');
  const i = r.frames.findIndex((f) => f.info.width === 120);
  assert.equal(r.frames[i].info.isKeyFrame, true);
  assert.equal(r.frames[i].info.height, 160);
  assert.deepEqual(r.of('format').map((e) => [e.width, e.height]), [[160, 120], [120, 160]]);
  mirror.stop();
});

test('with PANEVO_IOS_CAPTURE_NATIVE_FORMAT set (even empty), the output asks for no pixel format', () => {
  const script = `
    const { sim, mirror, plug, record, waitFor } = require(${JSON.stringify(path.join(__dirname, 'fixture.js'))});
    (async () => {
      plug('A');
      const r = record();
      mirror.start('A');
      const ff = await waitFor(() => r.of('first-frame')[0], 'first frame');
      await waitFor(() => r.frames.length >= 1, 'a frame');
      console.log(JSON.stringify({ output: sim.captureSessions().at(-1).videoOutputs[0], ff }));
      mirror.stop();
    })();`;
  const out = spawnSync(process.execPath, ['-e', script], {
    env: { ...process.env, PANEVO_IOS_CAPTURE_NATIVE_FORMAT: '' }, encoding: 'utf8', timeout: 30000,
  });
  assert.equal(out.status, 0, out.stderr);
  const { output, ff } = JSON.parse(out.stdout);
  assert.equal(output.pixelFormat, null);
  assert.equal(ff.pixelFormat, 0x34323066);  // the phone's own '420f'
});
