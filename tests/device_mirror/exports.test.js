'use strict';
// The exports, their arguments and results, start's errors and options, audio settings, and
// hostile arguments.
const test = require('node:test');
const assert = require('node:assert/strict');
const { hostileArgLists, label } = require('../helpers/hostile');
const { sim, mirror, plug, record, waitFor, settle, fresh } = require('./fixture');

test.beforeEach(fresh);

test('ten functions, defined with default attributes', () => {
  const names = Object.getOwnPropertyNames(mirror).sort();
  assert.deepEqual(names, ['isActive', 'isSupported', 'listDevices', 'onDevicesChanged', 'onEvent', 'onFrame',
    'setAllowScreenCaptureDevices', 'setAudioOutput', 'start', 'stop'].sort());
  for (const n of names) assert.equal(typeof mirror[n], 'function', n);
  assert.equal(mirror.isSupported(), true);
  assert.equal(mirror.isActive(), false);
});

test('phones appear only once the allow property was written; setAllow reports the write', () => {
  plug('A');
  assert.equal(sim.screenCaptureDevices().allowed, false);
  sim.withFailure('CMIOObjectSetPropertyData', 1, () => assert.equal(mirror.setAllowScreenCaptureDevices(), false));
  assert.equal(sim.screenCaptureDevices().allowed, false);
  assert.equal(mirror.setAllowScreenCaptureDevices(1, 2, 3), true);
  assert.equal(sim.screenCaptureDevices().allowed, true);
});

test('listDevices writes the property and lists muxed devices in order with their records', () => {
  assert.deepEqual(mirror.listDevices(), []);
  plug('A', { name: 'Anna', modelID: 'iPhone16,1' });
  plug('CAM', { muxed: false });
  plug('B', { name: null, modelID: null });
  const writes = sim.screenCaptureDevices().writes;
  assert.deepEqual(mirror.listDevices(), [
    { uniqueID: 'A', name: 'Anna', modelID: 'iPhone16,1', connected: true },
    { uniqueID: 'B', name: '', modelID: '', connected: true },
  ]);
  assert.equal(sim.screenCaptureDevices().writes, writes + 1);
  sim.unplugPhone('A');
  assert.deepEqual(mirror.listDevices().map((d) => d.uniqueID), ['B']);
});

test('before macOS 14 the devices come from the muxed device list alone, in the same order', () => {
  plug('A');
  plug('B');
  const now = mirror.listDevices();
  sim.setOSVersion(13, 6);
  assert.deepEqual(mirror.listDevices(), now);
  assert.deepEqual(mirror.start('B'), { ok: true });
  mirror.stop();
});

test('start without a usable id answers the fixed error and changes nothing', async () => {
  const r = record();
  for (const args of [[], [42], [''], [null, {}], ['\0abc']]) {
    assert.deepEqual(mirror.start(...args), { ok: false, error: 'start(uniqueID, options) needs a device uniqueID' }, label(args));
  }
  await settle();
  assert.deepEqual(r.events, []);
  assert.equal(sim.screenCaptureDevices().writes, 0);
});

test('start errors: unknown device (after stopping a running capture), input, input and output refused', async () => {
  plug('A');
  const r = record();
  assert.deepEqual(mirror.start('A'), { ok: true });
  assert.deepEqual(mirror.start('nope'), { ok: false, error: 'device-not-found' });
  assert.equal(mirror.isActive(), false);
  await waitFor(() => r.of('stopped').length === 1, 'stopped');
  const cases = [
    ['AVCaptureDeviceInput.deviceInputWithDevice', 'input: The device is already in use by another application.'],
    ['AVCaptureDeviceInput.deviceInputWithDevice.noError', 'input: unknown'],
    ['AVCaptureSession.canAddInput', 'cannot-add-input'],
    ['AVCaptureSession.canAddOutput', 'cannot-add-output'],
  ];
  for (const [op, error] of cases) {
    sim.withFailure(op, 1, () => assert.deepEqual(mirror.start('A'), { ok: false, error }, op));
    assert.equal(mirror.isActive(), false, op);
  }
  await settle();
  // Failed starts leave nothing running and emit nothing beyond the first capture's events.
  assert.equal(r.of('stopped').length, 1);
  assert.equal(r.of('started').length, 1);
  assert.equal(sim.captureSessions().filter((s) => s.running).length, 0);
  mirror.stop();
});

test('start options: frame rate and bit rate as the encoder is configured', async () => {
  plug('A');
  const r = record();
  void r;
  const cases = [
    [undefined, 60, 12000000],
    [{ maxFps: -5, bitrate: '8000000' }, 60, 12000000],
    [{ maxFps: 0, bitrate: 0 }, 60, 12000000],
    [{ maxFps: 29.9, bitrate: 4000000.7 }, 29, 4000000],
    [{ maxFps: 2 ** 40 }, 4294967295, 12000000],
    [42, 60, 12000000],
    [{ get maxFps() { throw new Error('getter'); }, bitrate: 8 }, 60, 8],
  ];
  for (const [options, fps, bitrate] of cases) {
    const before = sim.encoderSessions().length;
    assert.deepEqual(options === undefined ? mirror.start('A') : mirror.start('A', options), { ok: true });
    // The session is listed once created; its properties are all set before it is prepared.
    const enc = await waitFor(() => sim.encoderSessions()[before]?.prepared && sim.encoderSessions()[before],
      'a prepared encoder');
    assert.equal(enc.properties.MaxKeyFrameInterval, String(fps), label([options]));
    assert.equal(enc.properties.ExpectedFrameRate, String(fps));
    assert.equal(enc.properties.AverageBitRate, String(bitrate));
    assert.equal(enc.properties.DataRateLimits, `[${Math.floor(Math.max(bitrate, 8) / 8)},1]`);
    mirror.stop();
    r.events.length = 0;
  }
});

test('the encoder gets the low-latency configuration', async () => {
  plug('A');
  record();
  mirror.start('A', { maxFps: 30, bitrate: 4 });
  const enc = await waitFor(() => sim.encoderSessions()[0]?.prepared && sim.encoderSessions()[0], 'a prepared encoder');
  assert.equal(enc.hardwareRequired, true);
  assert.equal(enc.lowLatencyRateControl, true);
  assert.deepEqual(enc.properties, {
    AllowFrameReordering: 'false', AverageBitRate: '4', DataRateLimits: '[1,1]', ExpectedFrameRate: '30',
    MaxFrameDelayCount: '0', MaxKeyFrameInterval: '30', MaxKeyFrameIntervalDuration: '1',
    PrioritizeEncodingSpeedOverQuality: 'true', ProfileLevel: 'H264_High_AutoLevel', RealTime: 'true',
  });
  mirror.stop();
});

test('stop while idle, and a second stop, emit nothing', async () => {
  plug('A');
  const r = record();
  assert.equal(mirror.stop(), true);
  mirror.start('A');
  mirror.stop();
  mirror.stop();
  await settle();
  assert.equal(r.of('stopped').length, 1);
});

test('setAudioOutput: defaults key by key, clamping, and the preview volume of the next capture', async () => {
  const cases = [
    [[], { enabled: true, available: false, volume: 1 }],
    [[{ volume: 0.5 }], { enabled: true, available: false, volume: 0.5 }],
    [[{ enabled: false }], { enabled: false, available: false, volume: 1 }],
    [[{ volume: 1.5 }], { enabled: true, available: false, volume: 1 }],
    [[{ volume: -1 }], { enabled: true, available: false, volume: 0 }],
    [[{ volume: NaN }], { enabled: true, available: false, volume: 0 }],
    [[{ enabled: 0, volume: '0.2' }], { enabled: true, available: false, volume: 1 }],
  ];
  for (const [args, expected] of cases) assert.deepEqual(mirror.setAudioOutput(...args), expected, label(args));
  // Settings wait for the next capture; enabled false plays at 0.0 but keeps the volume.
  mirror.setAudioOutput({ enabled: false, volume: 0.25 });
  plug('A');
  record();
  mirror.start('A');
  assert.deepEqual(sim.captureSessions().at(-1).audioPreview, { volume: 0 });
  assert.deepEqual(mirror.setAudioOutput({ volume: 0.25 }), { enabled: true, available: true, volume: 0.25 });
  assert.deepEqual(sim.captureSessions().at(-1).audioPreview, { volume: 0.25 });
  mirror.stop();
  assert.equal(mirror.setAudioOutput({ volume: 0.25 }).available, false);
});

test('a session that refuses the audio preview still starts; audio is unavailable', async () => {
  plug('A');
  const r = record();
  sim.withFailure('AVCaptureSession.canAddAudioPreviewOutput', 1, () => assert.deepEqual(mirror.start('A'), { ok: true }));
  await waitFor(() => r.of('started').length, 'started');
  assert.equal(r.of('diagnostics')[0].audio.available, false);
  assert.equal(mirror.setAudioOutput().available, false);
  assert.equal(sim.captureSessions().at(-1).audioPreview, null);
  mirror.stop();
});

test('hostile arguments never throw or crash any export', async () => {
  plug('A');
  for (const args of hostileArgLists(2)) {
    for (const name of ['setAllowScreenCaptureDevices', 'listDevices', 'isActive', 'isSupported', 'setAudioOutput', 'start']) {
      mirror[name](...args);
    }
    mirror.stop();
  }
  for (const args of hostileArgLists(1)) {
    for (const name of ['onEvent', 'onFrame', 'onDevicesChanged']) assert.equal(mirror[name](...args), true, label(args));
  }
  mirror.stop();
  mirror.setAudioOutput();
  await settle();
});
