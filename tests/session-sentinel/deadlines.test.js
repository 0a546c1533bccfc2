'use strict';
const sim = require('../helpers/sim');
const test = require('node:test');
const assert = require('node:assert');
const { armed: armedWith, sawSession, stillRunning, assertEnded } = require('./run');

const armed = (args, options) => armedWith(sim, args, options);

const ORIGINAL = sim.consoleSession().console;
// 600 s pass in 7.2 s.
const SCALE_600 = 0.012;

// The cases that reach the 600-second deadline, in a file of their own so that they run beside
// the others.
test.beforeEach(() => sim.reset());

test('success needs both the unlock notification and the session seen unlocked', async () => {
  const run = await armed([], { timeScale: 1 });
  sim.lockScreen();
  // The notification alone, while the session is still locked: not yet.
  sim.postDistributedNotification('com.apple.screenIsUnlocked');
  await sawSession(run);
  await stillRunning(run);
  // The session unlocked without a notification: the poll sees it, the earlier notification counts.
  sim.switchConsoleSession(ORIGINAL, { locked: false });
  assertEnded(await run.finish(), 0);

  // The session unlocked without any unlock notification: no success (the lock deadline passed,
  // so only the 600-second one remains; a short time scale brings it).
  sim.reset();
  sim.lockScreen();
  const quiet = await armed([], { timeScale: SCALE_600 });
  await sawSession(quiet);
  sim.switchConsoleSession(ORIGINAL, { locked: false });
  const result = await quiet.finish();
  assertEnded(result, 1);
  assert.ok(result.elapsedMs >= 600 * SCALE_600 * 1000 * 0.9, `ended after ${result.elapsedMs} ms, before the 600 s deadline`);
});

test('a lock seen and no unlock for 600 s gives 1 at 600 s', async () => {
  const scale = SCALE_600;
  sim.lockScreen();  // seen on the first poll after arming, well inside the lock window
  const run = await armed([], { timeScale: scale });
  const result = await run.finish();
  assertEnded(result, 1);
  assert.ok(result.elapsedMs >= 600 * scale * 1000 * 0.9, `ended after ${result.elapsedMs} ms`);
});

test('fast user switching: a lock in another session does not count, and the 600 s deadline ends it', async () => {
  // A lock seen only in another user's session: the lock deadline ends it with 1.
  const lockScale = 0.2;
  const run = await armed(['--lock-only'], { timeScale: lockScale });
  sim.switchConsoleSession('0B5E7A61-1F0A-4C8B-9E0D-5A7C3B2E1F44', { user: 'guest' });
  sim.lockScreen();
  const result = await run.finish();
  assertEnded(result, 1);
  assert.ok(result.elapsedMs >= 10 * lockScale * 1000 * 0.9);

  // The starting session was locked, then another user unlocked into theirs and stays: 1 at 600 s.
  sim.reset();
  const scale = SCALE_600;
  sim.lockScreen();
  const stay = await armed([], { timeScale: scale });
  await sawSession(stay);
  sim.switchConsoleSession('0B5E7A61-1F0A-4C8B-9E0D-5A7C3B2E1F44', { user: 'guest', locked: false });
  sim.unlockScreen();
  const late = await stay.finish();
  assertEnded(late, 1);
  assert.ok(late.elapsedMs >= 600 * scale * 1000 * 0.9, `ended after ${late.elapsedMs} ms`);
});

