'use strict';
// Runs session-sentinel as a child process the way the host does, with every byte of its
// streams collected and a bounded wait for its end.
const assert = require('node:assert');
const { spawn } = require('child_process');

// The simulated Mac's time scale for the program's deadlines: 10 s pass in 0.3 s, 600 s in 18 s.
const TIME_SCALE = 0.03;

function startSentinel(sim, args = [], { timeScale = TIME_SCALE } = {}) {
  const child = spawn(sim.programPath('session-sentinel'), args, {
    env: { ...process.env, PANEVO_SIM_TIME_SCALE: String(timeScale) },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const run = { child, stdout: Buffer.alloc(0), stderr: Buffer.alloc(0) };
  child.stdout.on('data', (d) => { run.stdout = Buffer.concat([run.stdout, d]); });
  child.stderr.on('data', (d) => { run.stderr = Buffer.concat([run.stderr, d]); });
  child.stdin.on('error', () => {});
  run.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  run.started = Date.now();
  // Resolves once "READY\n" (or anything) arrived, or the program ended first.
  run.ready = new Promise((resolve) => {
    const check = () => { if (run.stdout.length >= 6) resolve(run.stdout.toString()); };
    child.stdout.on('data', check);
    run.exited.then(() => resolve(run.stdout.toString()));
  });
  run.finish = async (limitMs = 60000) => {
    let timer;
    const limit = new Promise((_, reject) => {
      timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('session-sentinel did not end in time')); }, limitMs);
    });
    try {
      const end = await Promise.race([run.exited, limit]);
      return { ...end, stdout: run.stdout.toString(), stderr: run.stderr.toString(), elapsedMs: Date.now() - run.started };
    } finally {
      clearTimeout(timer);
    }
  };
  return run;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Starts the sentinel, waits for its handshake and arms it.
async function armed(sim, args = [], options) {
  const run = startSentinel(sim, args, options);
  assert.strictEqual(await run.ready, 'READY\n');
  run.child.stdin.write('1');
  return run;
}

// Waits while the program polls a few times; it must still be running afterwards.
async function stillRunning(run, ms = 400) {
  await sleep(ms);
  assert.strictEqual(run.child.exitCode, null, 'the sentinel ended too early');
  assert.strictEqual(run.child.signalCode, null);
}

function assertEnded(result, code) {
  assert.strictEqual(result.signal, null);
  assert.strictEqual(result.code, code);
  assert.strictEqual(result.stderr, '', 'nothing on standard error, ever');
}

module.exports = { startSentinel, armed, stillRunning, assertEnded, sleep, TIME_SCALE };
