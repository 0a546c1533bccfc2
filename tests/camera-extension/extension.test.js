'use strict';
// PanevoCameraExtension as the system runs it: a process of its own that other processes of the
// user see through the hardware property interface, and lose when it ends.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const { sim, sleep, until, startFeeder } = require('./fixture');
const { hostileArgLists } = require('../helpers/hostile');

const DEVICE = 'B7C41E2D-0001-4B0B-8F5E-9E58C0FFEE01';
const SOURCE = 'B7C41E2D-0002-4B0B-8F5E-9E58C0FFEE02';
const SINK = 'B7C41E2D-0003-4B0B-8F5E-9E58C0FFEE03';
const P = (name) => `CMIOExtensionProperty${name}`;

test('the camera, its streams and their property answers as other processes see them', async (t) => {
  const { child, camera } = await sim.startCameraExtension();
  t.after(() => sim.stopCameraExtension(child));
  assert.deepStrictEqual(sim.cameraDevices().map((d) => d.name), ['Panevo Camera']);
  assert.strictEqual(camera.uid, DEVICE);
  assert.strictEqual(camera.transportType, 0x76697274);
  assert.deepStrictEqual(camera.streams.map((s) => [s.name, s.uid, s.direction]),
    [['Panevo Camera.Video', SOURCE, 0], ['Panevo Camera.Sink', SINK, 1]]);

  const cases = [
    ['provider', '', ['ProviderName', 'ProviderManufacturer'],
      { ProviderName: 'Panevo Camera Provider', ProviderManufacturer: 'QUORVANE' }],
    ['provider', '', ['ProviderName'], { ProviderName: 'Panevo Camera Provider' }],
    ['device', DEVICE, ['DeviceModel', 'DeviceTransportType'], { DeviceModel: 'Panevo Camera', DeviceTransportType: String(0x76697274) }],
    ['device', DEVICE, [], {}],
    ['stream', SOURCE, ['StreamActiveFormatIndex', 'StreamFrameDuration'], { StreamActiveFormatIndex: '0', StreamFrameDuration: '1/30' }],
    ['stream', SINK, ['StreamActiveFormatIndex', 'StreamFrameDuration', 'StreamSinkBufferQueueSize',
      'StreamSinkBuffersRequiredForStartup', 'StreamSinkBufferUnderrunCount', 'StreamSinkEndOfData'],
    { StreamActiveFormatIndex: '0', StreamFrameDuration: '1/30', StreamSinkBufferQueueSize: '4', StreamSinkBuffersRequiredForStartup: '1' }],
    ['stream', SINK, [], {}],
  ];
  for (const [kind, uid, names, expected] of cases) {
    const answer = sim.cameraProperties(kind, uid, names.map(P));
    const want = Object.fromEntries(Object.entries(expected).map(([k, v]) => [P(k), v]));
    assert.deepStrictEqual(answer, want, `${kind} ${names}`);
  }
  assert.strictEqual(sim.cameraProperties('stream', 'no-such-stream', [P('StreamFrameDuration')]), null);
});

test('source stream properties set from outside: stored, checked against the format, logged', async (t) => {
  const { child } = await sim.startCameraExtension();
  t.after(() => sim.stopCameraExtension(child));
  sim.reset();
  const duration = () => sim.cameraProperties('stream', SOURCE, [P('StreamFrameDuration')])[P('StreamFrameDuration')];
  const table = [
    ['1/60', '1/60'], ['1/15', '1/60'], ['1/480', '1/60'], ['0/1', '1/60'], ['invalid', '1/60'], ['-1/30', '1/60'],
    ['1/30', '1/30'], ['1/240', '1/240'], ['1001/30000', '1/240'],
  ];
  for (const [set, answered] of table) {
    assert.strictEqual(sim.cameraSetProperties('stream', SOURCE, { [P('StreamFrameDuration')]: set }), true);
    assert.strictEqual(duration(), answered, `after ${set}`);
  }
  for (const index of ['1', '-1', '3']) {
    sim.cameraSetProperties('stream', SOURCE, { [P('StreamActiveFormatIndex')]: index });
    assert.strictEqual(sim.cameraProperties('stream', SOURCE, [P('StreamActiveFormatIndex')])[P('StreamActiveFormatIndex')], '0');
  }
  // The sink and the device accept and ignore what is set.
  assert.strictEqual(sim.cameraSetProperties('stream', SINK, { [P('StreamFrameDuration')]: '1/60' }), true);
  assert.strictEqual(sim.cameraProperties('stream', SINK, [P('StreamFrameDuration')])[P('StreamFrameDuration')], '1/30');
  const lines = sim.logEntries({ subsystem: 'com.quorvane.panevo.camera.extension' });
  assert.deepStrictEqual(lines.map((l) => [l.category, l.level, l.message]),
    [['Extension', 'Error', 'Invalid activeFormatIndex'], ['Extension', 'Error', 'Invalid activeFormatIndex']]);
});

test('the camera disappears when the extension ends, cleanly or killed, and comes back with it', async () => {
  for (const signal of ['SIGTERM', 'SIGKILL']) {
    const { child } = await sim.startCameraExtension();
    const reader = sim.cameraOpenReader();
    const sink = sim.cameraOpenSink();
    await until(() => sim.cameraReaderStats(reader).frames > 0, { what: 'a first frame' });
    const exit = await sim.stopCameraExtension(child, signal);
    // A feeder that goes on pushing fills its queue, then is told it is full.
    const statuses = [];
    for (let i = 0; i < 6; i++) statuses.push(sim.cameraEnqueue(sink.handle, { luma: 1, chroma: 2 }).status);
    assert.deepStrictEqual(statuses, [0, 0, 0, 0, -12773, -12773], signal);
    sim.cameraCloseSink(sink.handle);
    assert.deepStrictEqual(exit, signal === 'SIGTERM' ? { code: 0, signal: null } : { code: null, signal: 'SIGKILL' });
    assert.deepStrictEqual(sim.cameraDevices(), [], signal);
    // A killed extension leaves its socket behind; the first look that finds nobody there removes it.
    assert.deepStrictEqual(fs.readdirSync(`${sim.runtimeDir()}/cmio`).filter((f) => f.endsWith('.sock')), [], signal);
    const frames = sim.cameraReaderStats(reader).frames;
    await sleep(150);
    assert.strictEqual(sim.cameraReaderStats(reader).frames, frames, 'no frames after the end');
    sim.cameraCloseReader(reader);
    assert.throws(() => sim.cameraOpenReader(), /no camera named "Panevo Camera"/);
  }
  const { child, camera } = await sim.startCameraExtension();
  assert.strictEqual(camera.uid, DEVICE);
  await sim.stopCameraExtension(child);
});

test('a feeder of another user is refused; so is an extension of another user', async (t) => {
  const { child } = await sim.startCameraExtension();
  t.after(async () => {
    sim.setOtherUserPids([]);
    await sim.stopCameraExtension(child);
  });
  sim.reset();
  // The extension checks each connection's user: a feeder of another user sees no camera at all.
  const stranger = await startFeeder({ open: false });
  t.after(() => stranger.close());
  sim.setOtherUserPids([stranger.pid]);
  assert.deepStrictEqual(await stranger.request({ cmd: 'open' }), { error: 'no sink stream' });
  const refusals = sim.logEntries({ subsystem: 'com.apple.cmio' });
  assert.ok(refusals.length >= 1);
  assert.match(refusals[0].message, new RegExp(`refused a connection from process ${stranger.pid} \\(uid \\d+\\)`));
  assert.strictEqual(sim.camera().uid, DEVICE, 'this process is still served');
  sim.setOtherUserPids([]);
  assert.deepStrictEqual(await stranger.request({ cmd: 'open' }), { capacity: 4 });
  assert.strictEqual(await stranger.close(), 0);

  // A client checks the extension's user too: an extension of another user is not talked to.
  sim.setOtherUserPids([child.pid]);
  const feeder = await startFeeder({ open: false });
  t.after(() => feeder.close());
  assert.deepStrictEqual(await feeder.request({ cmd: 'open' }), { error: 'no sink stream' });
  assert.strictEqual(await feeder.close(), 0);
});

test('hostile arguments never crash the camera controls', async (t) => {
  const { child } = await sim.startCameraExtension();
  t.after(() => sim.stopCameraExtension(child));
  const names = ['cameraDevices', 'cameraProperties', 'cameraSetProperties', 'cameraOpenReader', 'cameraReaderStats',
    'cameraReaderFrame', 'cameraCloseReader', 'cameraOpenSink', 'cameraEnqueue', 'cameraSinkStatus', 'cameraCloseSink',
    'cameraLinkStats', 'setOtherUserPids', 'logEntries', 'hostTimeNanos'];
  for (const name of names) {
    for (const args of hostileArgLists(3)) {
      try {
        const v = sim[name](...args);
        if (name === 'cameraOpenReader') sim.cameraCloseReader(v);
        if (name === 'cameraOpenSink') sim.cameraCloseSink(v.handle);
      } catch (err) {
        assert.ok(err instanceof Error, `${name}: ${err}`);
      }
    }
  }
  sim.setOtherUserPids([]);
  assert.strictEqual(sim.camera().uid, DEVICE);
});

test('start-up failures on request: no device, no streams, no pool, no format description', async () => {
  const { spawn } = require('child_process');
  const run = async (failures, check) => {
    sim.reset();
    const child = spawn(sim.programPath('PanevoCameraExtension'), [], {
      env: { ...process.env, PANEVO_SIM_FAILURES: failures }, stdio: ['ignore', 'ignore', 'pipe'],
    });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    const exited = new Promise((r) => child.on('exit', (code, signal) => r({ code, signal })));
    try {
      await check(exited, () => stderr);
    } finally {
      child.kill('SIGTERM');
      await exited;
    }
  };
  const messages = () => sim.logEntries({ subsystem: 'com.quorvane.panevo.camera.extension', category: 'Extension' })
    .map((l) => `${l.level}: ${l.message}`);

  await run('CMIOExtensionProvider.addDevice=1', async () => {
    await until(() => messages().length > 0, { what: 'the log line' });
    assert.deepStrictEqual(messages(), ['Error: addDevice failed: The device could not be added']);
    await sleep(100);
    assert.deepStrictEqual(sim.cameraDevices(), [], 'the provider serves no device');
  });
  await run('CMIOExtensionDevice.addStream=1', async () => {
    const camera = await sim.waitForCamera(true);
    assert.deepStrictEqual(camera.streams, [], 'the remaining addition is skipped');
    assert.deepStrictEqual(messages(), ['Error: addStream failed: The stream could not be added']);
  });
  await run('CVPixelBufferPoolCreate=1', async () => {
    // Without a pool no placeholder appears, but sink frames are still relayed.
    await sim.waitForCamera(true);
    const reader = sim.cameraOpenReader();
    const sink = sim.cameraOpenSink();
    await sleep(300);
    assert.strictEqual(sim.cameraReaderStats(reader).frames, 0);
    const sent = sim.cameraEnqueue(sink.handle, { luma: 200, chroma: 100 });
    await until(() => sim.cameraReaderStats(reader).frames === 1, { what: 'the relayed frame' });
    assert.strictEqual(sim.cameraReaderStats(reader).records[0].surfaceID, sent.surfaceID);
    sim.cameraCloseSink(sink.handle);
    sim.cameraCloseReader(reader);
  });
  await run('CMVideoFormatDescriptionCreate=1', async (exited, stderr) => {
    const exit = await exited;
    assert.strictEqual(exit.signal, 'SIGABRT');
    assert.match(stderr(), /Cannot create the video format description/);
  });
});

test('an extension whose runtime folder is removed ends instead of living on', async () => {
  const os = require('os');
  const path = require('path');
  const { spawn } = require('child_process');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'panevo-orphan-'));
  fs.chmodSync(dir, 0o700);
  const child = spawn(sim.programPath('PanevoCameraExtension'), [], {
    env: { ...process.env, PANEVO_SIM_DIR: dir }, stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  try {
    await until(() => fs.existsSync(path.join(dir, 'cmio', `ext-${child.pid}.sock`)) || child.exitCode !== null,
      { timeoutMs: 30000, what: 'the extension listening' });
    assert.strictEqual(child.exitCode, null, stderr);
    fs.rmSync(dir, { recursive: true, force: true });
    // It looks at least once a second; the bound leaves room for a loaded machine.
    let timer;
    const result = await Promise.race([exited, new Promise((r) => { timer = setTimeout(r, 30000, 'still running'); })]);
    clearTimeout(timer);
    assert.deepStrictEqual(result, { code: 0, signal: null }, stderr);
    assert.match(stderr, /is gone; the extension ends/);
  } finally {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
