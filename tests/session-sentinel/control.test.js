'use strict';
const sim = require('../helpers/sim');
const test = require('node:test');
const assert = require('node:assert');
const { hostileArgLists } = require('../helpers/hostile');
const fs = require('fs');
const path = require('path');
const { startSentinel } = require('./run');

// The console-session and sign-in-sheet controls take whatever a careless test passes without
// crashing: a wrong argument throws a TypeError or RangeError, or is ignored.
test('hostile arguments never crash the session and sheet controls', () => {
  const names = ['consoleSession', 'switchConsoleSession', 'setSessionDictionary', 'postDistributedNotification',
    'cancelSignInSheet', 'applications', 'sessionReads'];
  for (const name of names) {
    for (const args of hostileArgLists(3)) {
      try {
        sim[name](...args);
      } catch (err) {
        assert.ok(err instanceof TypeError || err instanceof RangeError, `${name}: ${err}`);
      }
    }
  }
  sim.reset();
  assert.strictEqual(sim.consoleSession().dictionary.CGSSessionUniqueSessionUUID, '8E0C3A52-5D2B-4F7A-9C61-2B1F4D7E9A10');
});

test('the session dictionary shows exactly the entries set, and reset brings the default back', () => {
  sim.setSessionDictionary({ CGSSessionUniqueSessionUUID: 'X', CGSSessionScreenIsLocked: true, n: 1, nested: {} });
  assert.deepStrictEqual(sim.consoleSession().dictionary, { CGSSessionUniqueSessionUUID: 'X', CGSSessionScreenIsLocked: true });
  sim.setSessionDictionary(null);
  sim.switchConsoleSession('B', { user: 'guest', locked: true });
  const state = sim.consoleSession();
  assert.strictEqual(state.console, 'B');
  assert.deepStrictEqual(state.sessions.map((s) => [s.uuid, s.user, s.locked]),
    [['8E0C3A52-5D2B-4F7A-9C61-2B1F4D7E9A10', 'panevo', false], ['B', 'guest', true]]);
  sim.lockScreen();
  sim.switchConsoleSession(null);
  assert.strictEqual(sim.consoleSession().dictionary, null);
  sim.reset();
  const fresh = sim.consoleSession();
  assert.strictEqual(fresh.sessions.length, 1);
  assert.strictEqual(fresh.dictionary.CGSSessionScreenIsLocked, undefined, 'the lock key is absent while unlocked');
});

test('session reads are counted per process once over, refused through a link, forgotten when it ended', async () => {
  const run = startSentinel(sim);
  const { pid } = run.child;
  assert.strictEqual(sim.sessionReads(pid), 0, 'nothing read before the program started');
  assert.strictEqual(await run.ready, 'READY\n');
  // One read at start, none while it waits to be armed.
  assert.strictEqual(sim.sessionReads(pid), 1);
  assert.strictEqual(sim.sessionReads(process.pid), 0, 'the control surface reads the state without counting');
  run.child.stdin.end();
  assert.strictEqual((await run.finish()).code, 1);
  assert.strictEqual(sim.sessionReads(pid), 1, 'an ended process keeps its count until the reset');

  const file = path.join(process.env.PANEVO_SIM_DIR, 'session-reads', String(pid));
  assert.strictEqual(fs.statSync(file).mode & 0o777, 0o600);
  fs.renameSync(file, `${file}.moved`);
  fs.symlinkSync(`${file}.moved`, file);
  assert.throws(() => sim.sessionReads(pid), /symbolic link/);
  fs.unlinkSync(file);
  fs.renameSync(`${file}.moved`, file);

  sim.reset();
  assert.strictEqual(sim.sessionReads(pid), 0);
  assert.strictEqual(fs.existsSync(file), false);
});
