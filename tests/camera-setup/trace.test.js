'use strict';
// The app's trace: every step in the unified log and as a time-stamped line in
// "panevo-camera-helper.log" of the user's temporary folder; a file planted at that path is
// never written through.
const sim = require('../helpers/sim');
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const {
  SUBSYSTEM, startApp, stopAll, strings, waitForStatus, tracePath, traceLines, traceMessages,
} = require('./run');

const S = strings(sim);
test.beforeEach(() => {
  sim.reset();
  fs.rmSync(tracePath(sim), { force: true });
});
test.afterEach(async () => {
  await stopAll();
  sim.reset();  // ends the extension processes the system started for the test
});

const LINE = /^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)Z ([^\n]*)$/;

function logMessages() {
  return sim.logEntries({ subsystem: SUBSYSTEM }).map((e) => [e.category, e.level, e.message]);
}

test('a first trace creates the file private to the user with exactly one line', async () => {
  sim.setSystemExtensionPolicy({ answer: 'never' });
  assert.strictEqual(sim.temporaryDirectory(), path.join(sim.runtimeDir(), 'TemporaryItems') + '/');
  const before = Math.floor(Date.now() / 1000);
  const run = startApp(sim);
  await waitForStatus(sim, run, S['status.activating']);
  const after = Math.ceil(Date.now() / 1000);
  const text = fs.readFileSync(tracePath(sim), 'utf8');
  const m = /^([^\n]*)\n$/.exec(text);
  assert.ok(m, `exactly one line: ${JSON.stringify(text)}`);
  const parts = LINE.exec(m[1]);
  assert.ok(parts, m[1]);
  assert.strictEqual(parts[7], 'Submitting system extension activation request');
  // The time stamp is now, in UTC.
  const stamp = Date.UTC(+parts[1], +parts[2] - 1, +parts[3], +parts[4], +parts[5], +parts[6]) / 1000;
  assert.ok(stamp >= before && stamp <= after, `${m[1]} between ${before} and ${after}`);
  const st = fs.lstatSync(tracePath(sim));
  assert.ok(st.isFile());
  assert.strictEqual(st.mode & 0o777, 0o600);
  assert.deepStrictEqual(logMessages(), [['Activation', 'Default', 'Submitting system extension activation request']]);
});

test('later traces append to the lines already there, each in the same form, log and file alike', async () => {
  fs.writeFileSync(tracePath(sim), '2020-01-01T00:00:00Z an earlier run\n', { mode: 0o600 });
  sim.setSystemExtensionPolicy({ answer: 'failed', error: 'Code signature invalid' });
  const run = startApp(sim);
  await waitForStatus(sim, run, S['status.invalidSignature'], [S['button.retry']]);
  sim.setSystemExtensionPolicy({ answer: 'completed' });
  await sim.press(run.pid, S['button.retry']);
  await waitForStatus(sim, run, S['status.installed']);
  await sim.press(run.pid, S['button.openCameraSettings']);
  const expected = [
    'Submitting system extension activation request',
    'Activation failed: Code signature invalid',
    'Submitting system extension activation request',
    'Activation finished: OSSystemExtensionRequestResult(rawValue: 0)',
    'Opening camera extension settings',
  ];
  const lines = traceLines(sim);
  assert.strictEqual(lines[0], '2020-01-01T00:00:00Z an earlier run');
  for (const line of lines) assert.match(line, LINE);
  assert.deepStrictEqual(traceMessages(sim).slice(1), expected);
  assert.ok(fs.readFileSync(tracePath(sim), 'utf8').endsWith('\n'));
  assert.deepStrictEqual(logMessages(), expected.map((m) => ['Activation', 'Default', m]));
});

test('a file that is open to others is made private when the app writes to it', async () => {
  fs.writeFileSync(tracePath(sim), '');
  fs.chmodSync(tracePath(sim), 0o644);
  sim.setSystemExtensionPolicy({ answer: 'never' });
  const run = startApp(sim);
  await waitForStatus(sim, run, S['status.activating']);
  assert.strictEqual(fs.statSync(tracePath(sim)).mode & 0o777, 0o600);
  assert.deepStrictEqual(traceMessages(sim), ['Submitting system extension activation request']);
});

test('a symbolic link planted at the trace path is left untouched, and so is its target', async () => {
  const dir = fs.mkdtempSync(path.join(sim.runtimeDir(), 'elsewhere-'));
  const target = path.join(dir, 'precious');
  fs.writeFileSync(target, 'keep me\n', { mode: 0o600 });
  const missing = path.join(dir, 'not-yet');
  for (const pointsTo of [target, missing]) {
    sim.reset();
    fs.rmSync(tracePath(sim), { force: true });
    fs.symlinkSync(pointsTo, tracePath(sim));
    sim.setSystemExtensionPolicy({ answer: 'completed' });
    const run = startApp(sim);
    await waitForStatus(sim, run, S['status.installed']);
    await run.stop();
    assert.strictEqual(fs.readlinkSync(tracePath(sim)), pointsTo);
    assert.strictEqual(fs.readFileSync(target, 'utf8'), 'keep me\n');
    assert.ok(!fs.existsSync(missing), 'nothing created through a dangling link');
    // The app went on; the log has every step and says why the file was not written.
    const log = logMessages();
    assert.deepStrictEqual(log.filter(([, level]) => level === 'Default').map(([, , m]) => m), [
      'Submitting system extension activation request',
      'Activation finished: OSSystemExtensionRequestResult(rawValue: 0)',
    ]);
    const refusals = log.filter(([, level]) => level === 'Error');
    assert.strictEqual(refusals.length, 2);
    for (const [, , m] of refusals) assert.strictEqual(m, `Trace file not written: ${tracePath(sim)} is a symbolic link`);
  }
});

test('a FIFO or a folder at the trace path neither holds the app nor is written', async () => {
  const { execFileSync } = require('child_process');
  const kinds = [
    [(p) => execFileSync('mkfifo', ['-m', '600', p]), (st) => st.isFIFO()],
    [(p) => fs.mkdirSync(p), (st) => st.isDirectory()],
  ];
  for (const [make, isStill] of kinds) {
    sim.reset();
    fs.rmSync(tracePath(sim), { force: true, recursive: true });
    make(tracePath(sim));
    sim.setSystemExtensionPolicy({ answer: 'completed' });
    const run = startApp(sim);
    await waitForStatus(sim, run, S['status.installed']);
    await run.stop();
    assert.ok(isStill(fs.lstatSync(tracePath(sim))));
    // The lines are lost; the log has every step.
    assert.deepStrictEqual(logMessages().filter(([, level]) => level === 'Default').map(([, , m]) => m), [
      'Submitting system extension activation request',
      'Activation finished: OSSystemExtensionRequestResult(rawValue: 0)',
    ]);
  }
  fs.rmSync(tracePath(sim), { force: true, recursive: true });
});
