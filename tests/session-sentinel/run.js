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
  const run = { sim, child, stdout: Buffer.alloc(0), stderr: Buffer.alloc(0) };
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

// How many reads of the session state the program has finished.
const reads = (run) => run.sim.sessionReads(run.child.pid);

// Resolves once the program has finished `count` reads of the session state; rejects when it
// ended first or after `timeoutMs`.
async function waitForReads(run, count, { timeoutMs = 10000 } = {}) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const done = reads(run);
    if (done >= count) return done;
    const { exitCode, signalCode } = run.child;
    if (exitCode !== null || signalCode !== null) {
      throw new Error(`the sentinel ended (${exitCode ?? signalCode}) after ${done} of ${count} session reads`);
    }
    if (Date.now() > end) throw new Error(`the sentinel finished ${done} of ${count} session reads in ${timeoutMs} ms`);
    await sleep(5);
  }
}

// Resolves once the program has read the session as it is now and dealt with what it read,
// without ending: it reads on one thread, one read at a time, so of three more reads the first
// may have begun before this call, the second began after it, and the third only once the
// second was dealt with. Rejects when the program ends first.
const sawSession = (run, options) => waitForReads(run, reads(run) + 3, options);

// Waits while nothing is supposed to happen; the program must still be running afterwards.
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

module.exports = { startSentinel, armed, reads, waitForReads, sawSession, stillRunning, assertEnded, sleep, TIME_SCALE };
