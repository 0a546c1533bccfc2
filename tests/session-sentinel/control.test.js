'use strict';
const sim = require('../helpers/sim');
const test = require('node:test');
const assert = require('node:assert');
const { hostileArgLists } = require('../helpers/hostile');

// The console-session and sign-in-sheet controls take whatever a careless test passes without
// crashing: a wrong argument throws a TypeError or RangeError, or is ignored.
test('hostile arguments never crash the session and sheet controls', () => {
  const names = ['consoleSession', 'switchConsoleSession', 'setSessionDictionary', 'postDistributedNotification',
    'cancelSignInSheet', 'applications'];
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
