'use strict';
const sim = require('../helpers/sim');
const test = require('node:test');
const assert = require('node:assert');
const { startSentinel, armed: armedWith, waitForReads, sawSession, stillRunning, assertEnded, sleep } = require('./run');

const armed = (args, options) => armedWith(sim, args, options);

const ORIGINAL = sim.consoleSession().console;

test.beforeEach(() => sim.reset());

test('without a session id at start it ends with 1 before the handshake', async () => {
  const cases = [
    ['nobody on the console', () => sim.switchConsoleSession(null)],
    ['no id key', () => sim.setSessionDictionary({ CGSSessionScreenIsLocked: false })],
    ['an id that is not a string', () => sim.setSessionDictionary({ CGSSessionUniqueSessionUUID: true })],
  ];
  for (const [name, arrange] of cases) {
    sim.reset();
    arrange();
    const result = await startSentinel(sim).finish();
    assertEnded(result, 1);
    assert.strictEqual(result.stdout, '', name);
  }
});

test('anything but the byte "1", or the end of input, ends it with 1 right after READY', async () => {
  for (const input of ['0', 'x', '\n', ' 1', '\u00001', null]) {
    const run = startSentinel(sim);
    assert.strictEqual(await run.ready, 'READY\n');
    if (input === null) run.child.stdin.end();
    else run.child.stdin.write(input);
    const result = await run.finish();
    assertEnded(result, 1);
    assert.strictEqual(result.stdout, 'READY\n', JSON.stringify(input));
  }
});

test('a lock and an unlock after arming give 0; only READY is written', async () => {
  // Real time: the 10-second lock window is real, the program ends as soon as it sees the unlock.
  const run = await armed([], { timeScale: 1 });
  sim.lockScreen();
  await sawSession(run);
  sim.unlockScreen();
  const result = await run.finish();
  assertEnded(result, 0);
  assert.strictEqual(result.stdout, 'READY\n');
});

test('the arming byte may arrive before the handshake is read, with more bytes after it', async () => {
  const run = startSentinel(sim, [], { timeScale: 1 });
  run.child.stdin.write('1111');
  assert.strictEqual(await run.ready, 'READY\n');
  // Armed once it reads the session again (the first read was at its start): a lock and unlock
  // before arming would go unseen.
  await waitForReads(run, 2);
  sim.lockScreen();
  await sawSession(run);
  sim.unlockScreen();
  assertEnded(await run.finish(), 0);
});

test('lock-only mode ends with 0 on the lock; the flag is matched exactly, anywhere', async () => {
  for (const args of [['--lock-only'], ['first', '--lock-only', 'last']]) {
    sim.reset();
    const run = await armed(args, { timeScale: 1 });
    sim.lockScreen();
    assertEnded(await run.finish(), 0);
  }
  // Near misses select the default mode: the lock alone does not end it.
  const run = await armed(['--lock-only=yes', '--LOCK-ONLY', '-lock-only'], { timeScale: 1 });
  sim.lockScreen();
  await sawSession(run);
  await stillRunning(run);
  sim.unlockScreen();
  assertEnded(await run.finish(), 0);
});

test('the lock notification is observed without waiting for the poll', async () => {
  // Time scale 100: the poll comes every 10 s and the deadlines are far away; only the
  // notification can end the program within a few seconds.
  const run = await armed(['--lock-only'], { timeScale: 100 });
  await sleep(100);
  sim.lockScreen();
  const result = await run.finish(8000);
  assertEnded(result, 0);
});

test('a lock without a notification is seen by the poll', async () => {
  const run = await armed(['--lock-only'], { timeScale: 1 });
  sim.switchConsoleSession(ORIGINAL, { locked: true });  // changes the state, posts nothing
  assertEnded(await run.finish(), 0);
});

test('a screen already locked when armed counts as the lock', async () => {
  sim.lockScreen();
  const lockOnly = await armed(['--lock-only'], { timeScale: 1 });
  assertEnded(await lockOnly.finish(), 0);

  const run = await armed([], { timeScale: 1 });
  await sawSession(run);
  sim.unlockScreen();
  assertEnded(await run.finish(), 0);
});

test('no lock within 10 s after arming gives 1, even when an unlock notification arrived', async () => {
  const scale = 0.05;
  const run = await armed([], { timeScale: scale });
  sim.postDistributedNotification('com.apple.screenIsUnlocked');
  const result = await run.finish();
  assertEnded(result, 1);
  assert.strictEqual(result.stdout, 'READY\n');
  assert.ok(result.elapsedMs >= 10 * scale * 1000 * 0.9, `ended after ${result.elapsedMs} ms, before the lock deadline`);
  assert.ok(result.elapsedMs < 600 * scale * 1000, 'the lock deadline, not the 600 s one, ended it');
});

test('fast user switching: another user unlocking does not count; back in the starting session it does', async () => {
  const run = await armed([], { timeScale: 1 });
  sim.lockScreen();
  await sawSession(run);
  // Another user logs in at the login window and unlocks into their own session.
  sim.switchConsoleSession('0B5E7A61-1F0A-4C8B-9E0D-5A7C3B2E1F44', { user: 'guest', locked: false });
  sim.unlockScreen();
  await sawSession(run);
  await stillRunning(run);
  // Back to the starting session, still locked: nothing yet.
  sim.switchConsoleSession(ORIGINAL);
  assert.strictEqual(sim.consoleSession().dictionary.CGSSessionScreenIsLocked, true);
  await sawSession(run);
  await stillRunning(run);
  sim.unlockScreen();
  assertEnded(await run.finish(), 0);
});

test('nobody on the console or an unreadable dictionary while armed postpones the decision', async () => {
  const run = await armed([], { timeScale: 1 });
  sim.lockScreen();
  await sawSession(run);
  sim.setSessionDictionary({ CGSSessionUniqueSessionUUID: ORIGINAL, CGSSessionScreenIsLocked: 'no' });
  sim.unlockScreen();  // the notification counts, but the dictionary shows no usable lock flag...
  // ...which reads as unlocked for the starting session: success.
  assertEnded(await run.finish(), 0);

  sim.reset();
  const other = await armed([], { timeScale: 1 });
  sim.lockScreen();
  await sawSession(other);
  sim.switchConsoleSession(null);
  sim.unlockScreen();
  await sawSession(other);
  await stillRunning(other);
  sim.switchConsoleSession(ORIGINAL, { locked: false });
  assertEnded(await other.finish(), 0);
});

test('the panevo-sim tool locks, unlocks and switches from a process of its own', async () => {
  const { execFileSync } = require('child_process');
  const tool = (...args) => execFileSync(sim.programPath('panevo-sim'), args, { encoding: 'utf8' });
  const run = await armed([], { timeScale: 1 });
  tool('lock');
  assert.match(tool('session'), /^CGSSessionScreenIsLocked = true$/m);
  await sawSession(run);
  tool('switch', '0B5E7A61-1F0A-4C8B-9E0D-5A7C3B2E1F44', 'guest');
  tool('unlock');
  await sawSession(run);
  tool('switch', ORIGINAL);
  tool('unlock');
  assertEnded(await run.finish(), 0);
  assert.throws(() => execFileSync(sim.programPath('panevo-sim'), ['switch'], { stdio: 'ignore' }), { status: 2 });
});

test('standard streams that fail end it with 1, never with a signal', async () => {
  const fs = require('fs');
  const os = require('os');
  const path = require('path');
  const { spawn } = require('child_process');
  // A pipe whose reading end is already closed: opening the write end of a FIFO needs a reader,
  // which is closed again before the program starts.
  const fifo = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'panevo-sentinel-')), 'out');
  require('child_process').execFileSync('mkfifo', [fifo]);
  const reader = fs.openSync(fifo, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
  const unread = fs.openSync(fifo, fs.constants.O_WRONLY);
  fs.closeSync(reader);
  const full = fs.openSync('/dev/full', 'w');
  const program = sim.programPath('session-sentinel');
  const cases = [
    // [what, command, arguments, standard streams]
    ['standard output closed', '/bin/sh', ['-c', 'exec "$0" >&-', program], ['pipe', 'pipe', 'pipe']],
    ['nobody reads standard output', program, [], ['pipe', unread, 'pipe']],
    ['standard output full', program, [], ['pipe', full, 'pipe']],
    ['standard input closed', '/bin/sh', ['-c', 'exec "$0" <&-', program], ['pipe', 'pipe', 'pipe']],
  ];
  try {
    for (const [what, command, args, stdio] of cases) {
      const child = spawn(command, args, { stdio });
      let stderr = '';
      child.stderr.on('data', (d) => { stderr += d; });
      if (child.stdin) child.stdin.on('error', () => {});
      const end = await new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));
      assert.deepStrictEqual({ ...end, stderr }, { code: 1, signal: null, stderr: '' }, what);
    }
  } finally {
    fs.closeSync(unread);
    fs.closeSync(full);
    fs.rmSync(path.dirname(fifo), { recursive: true, force: true });
  }
});
