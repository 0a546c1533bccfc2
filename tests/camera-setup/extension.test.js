'use strict';
// Activation starts the camera extension as a process of the simulated Mac of its own: the
// program the app ships (so that the camera appears to video applications), or the program the
// simulated Mac is told to start instead.
const sim = require('../helpers/sim');
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { execFile } = require('child_process');
const { EXTENSION_ID, startApp, stopAll, strings, waitForStatus, tracePath, waitFor } = require('./run');

const S = strings(sim);
test.beforeEach(() => {
  sim.reset();
  fs.rmSync(tracePath(sim), { force: true });
});
test.afterEach(async () => {
  await stopAll();
  sim.reset();  // ends the extension processes the system started
});

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

// A stand-in extension: writes what it was started with and stays until it is stopped.
function trivialExtension() {
  const dir = fs.mkdtempSync(path.join(sim.runtimeDir(), 'ext-'));
  const report = path.join(dir, 'started');
  const program = path.join(dir, 'extension.sh');
  fs.writeFileSync(program, [
    '#!/bin/sh',
    `echo "$$ $PANEVO_SIM_DIR" >> '${report}'`,
    'trap \'kill $! 2>/dev/null; exit 0\' TERM',
    'sleep 600 &',
    'wait',
    '',
  ].join('\n'), { mode: 0o700 });
  return { program, report };
}

test('on approval the system starts the configured program once, with the simulated Mac\'s folder', async () => {
  const { program, report } = trivialExtension();
  sim.setSystemExtensionProgram(program);
  const run = startApp(sim);
  await waitForStatus(sim, run, S['status.needsApproval']);
  assert.ok(!fs.existsSync(report), 'nothing starts before the user approves');
  sim.approveSystemExtension();
  await waitForStatus(sim, run, S['status.installed']);
  const lines = await waitFor(() => fs.existsSync(report) && fs.readFileSync(report, 'utf8').split('\n').filter(Boolean), 'the start');
  const [pid, dir] = lines[0].split(' ');
  assert.strictEqual(dir, sim.runtimeDir());
  const [extension] = sim.systemExtensions().extensions;
  assert.deepStrictEqual([extension.identifier, extension.state, extension.pid, extension.running], [EXTENSION_ID, 'activated', Number(pid), true]);

  // It is the system's process, not the app's: it stays when the app quits.
  await sim.press(run.pid, '\r');
  await run.finish();
  assert.ok(alive(Number(pid)));
  // A later activation finds it running and starts no second one.
  const again = startApp(sim);
  await waitForStatus(sim, again, S['status.installed']);
  assert.strictEqual(fs.readFileSync(report, 'utf8').split('\n').filter(Boolean).length, 1);
  // The world's reset stops it.
  sim.reset();
  await waitFor(() => !alive(Number(pid)), 'the extension to stop');
});

test('a result that completes after a restart or fails starts nothing', async () => {
  const { program, report } = trivialExtension();
  for (const policy of [{ answer: 'rebootRequired' }, { answer: 'failed', error: 'no' }, { answer: 'result', result: 4 }]) {
    sim.reset();
    sim.setSystemExtensionProgram(program);
    sim.setSystemExtensionPolicy(policy);
    const run = startApp(sim);
    await waitFor(() => sim.systemExtensions().requests.some((r) => r.pid === run.pid && r.answers.length > 0), 'an answer');
    await run.stop();
    assert.ok(!fs.existsSync(report), JSON.stringify(policy));
    assert.ok(sim.systemExtensions().extensions.every((e) => e.pid === 0));
  }
});

test('the camera extension the app ships is started and the camera appears to video applications',
  { skip: !fs.existsSync(sim.programPath('PanevoCameraExtension')) && 'PanevoCameraExtension is not built' }, async () => {
    sim.setSystemExtensionPolicy({ answer: 'completed' });
    const run = startApp(sim);
    await waitForStatus(sim, run, S['status.installed']);
    const [extension] = sim.systemExtensions().extensions;
    assert.ok(extension.running, JSON.stringify(extension));
    const view = await new Promise((resolve) => {
      execFile(sim.programPath('panevo-camera-view'), ['--frames', '1', '--wait', '10', '--seconds', '10'],
        { timeout: 30000 }, (error, stdout, stderr) => resolve({ code: error ? error.code : 0, stdout, stderr }));
    });
    assert.strictEqual(view.code, 0, view.stderr);
    assert.match(view.stdout, /"frames":\s*[1-9]/);
  });
