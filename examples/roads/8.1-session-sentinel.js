'use strict';
// The host confirms a screen lock and unlock through session-sentinel, while the simulated Mac's
// user locks, unlocks and switches users.
const { spawn } = require('child_process');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const EXIT_WORDS = { 0: '0 (confirmed)', 1: '1 (not confirmed)' };

// Runs the sentinel the way the host does: waits for "READY\n", writes "1", then lets `act`
// play the user's part, and answers the exit status and every byte written.
async function watch(sim, args, timeScale, act) {
  const child = spawn(sim.programPath('session-sentinel'), args, {
    env: { ...process.env, PANEVO_SIM_TIME_SCALE: String(timeScale) },
  });
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  await new Promise((resolve) => child.stdout.on('data', (d) => { stdout += d; if (stdout.length >= 6) resolve(); }));
  child.stdin.write('1');
  await act();
  const code = await exited;
  return { stdout: JSON.stringify(stdout), stderr: JSON.stringify(stderr), exit: EXIT_WORDS[code] ?? code };
}

module.exports = {
  title: 'screen lock confirmation (session-sentinel)',
  async run({ sim, printTable }) {
    const original = sim.consoleSession().console;
    const rows = [];
    rows.push({ case: 'lock, then unlock', ...await watch(sim, [], 1, async () => {
      await sleep(200);
      sim.lockScreen();
      await sleep(300);
      sim.unlockScreen();
    }) });
    sim.reset();
    rows.push({ case: '--lock-only: lock', ...await watch(sim, ['--lock-only'], 1, async () => {
      await sleep(200);
      sim.lockScreen();
    }) });
    sim.reset();
    rows.push({ case: 'another user unlocks into their session, then back', ...await watch(sim, [], 1, async () => {
      await sleep(200);
      sim.lockScreen();
      await sleep(200);
      sim.switchConsoleSession('0B5E7A61-1F0A-4C8B-9E0D-5A7C3B2E1F44', { user: 'guest' });
      sim.unlockScreen();
      await sleep(400);
      sim.switchConsoleSession(original);
      sim.unlockScreen();
    }) });
    sim.reset();
    rows.push({ case: 'nobody locks (10 s deadline at 1/20 speed)', ...await watch(sim, [], 0.05, async () => {}) });
    printTable(rows, ['case', 'stdout', 'stderr', 'exit']);
  },
};
