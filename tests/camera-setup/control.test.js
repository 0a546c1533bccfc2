'use strict';
// The control surface of the camera setup's areas takes any JavaScript value without crashing
// and refuses malformed calls with the errors it documents.
const sim = require('../helpers/sim');
const test = require('node:test');
const assert = require('node:assert');
const path = require('path');
const { hostileArgLists, label } = require('../helpers/hostile');

test.beforeEach(() => sim.reset());

test('every new control function survives hostile arguments', () => {
  const calls = ['systemExtensions', 'setSystemExtensionPolicy', 'setSystemExtensionProgram', 'setInstalledSystemExtension',
    'approveSystemExtension', 'logEntries', 'openedURLs', 'temporaryDirectory', 'windowTree', 'pressButton', 'pressReturn',
    'drawWindow'];
  for (const name of calls) {
    for (const args of hostileArgLists(3)) {
      try {
        sim[name](...args);
      } catch (e) {
        assert.ok(e instanceof Error, `${name}(${label(args)}) threw ${e}`);
      }
    }
  }
  sim.reset();
  assert.deepStrictEqual(sim.systemExtensions().policy, { answer: 'auto', result: 0, errorCode: 1, error: '' });
});

test('malformed calls are refused with their documented errors and change nothing', () => {
  assert.throws(() => sim.setSystemExtensionPolicy({ answer: 'sometimes' }), TypeError);
  assert.throws(() => sim.setSystemExtensionPolicy({ answer: 'result', result: 1.5 }), TypeError);
  assert.throws(() => sim.setSystemExtensionPolicy({ answer: 'result', result: NaN }), TypeError);
  assert.throws(() => sim.setSystemExtensionProgram('relative/path'), TypeError);
  assert.throws(() => sim.setInstalledSystemExtension('x', { version: '' }), TypeError);
  assert.throws(() => sim.setInstalledSystemExtension('x', { version: '1', state: 'running' }), TypeError);
  assert.throws(() => sim.windowTree(-1), RangeError);
  assert.throws(() => sim.pressButton(1.5, 'Close'), RangeError);
  assert.throws(() => sim.pressButton(process.pid, ''), TypeError);
  assert.throws(() => sim.drawWindow(process.pid, path.join(sim.runtimeDir(), 'x.png'), { scale: 100 }), /has no window/);
  assert.deepStrictEqual(sim.systemExtensions(), { policy: { answer: 'auto', result: 0, errorCode: 1, error: '' }, program: null,
    extensions: [], requests: [] });
});

test('policies, installed extensions and the program round-trip through the simulated Mac', () => {
  sim.setSystemExtensionPolicy({ answer: 'failed', error: 'tab\there, new\nline, 100%', errorCode: 9 });
  sim.setSystemExtensionProgram('/opt/some program');
  sim.setInstalledSystemExtension('a.b', { version: '2 (3)', state: 'awaitingApproval' });
  assert.deepStrictEqual(sim.systemExtensions(), {
    policy: { answer: 'failed', result: 0, errorCode: 9, error: 'tab\there, new\nline, 100%' },
    program: '/opt/some program',
    extensions: [{ identifier: 'a.b', version: '2 (3)', state: 'awaitingApproval', pid: 0, running: false }],
    requests: [],
  });
  assert.deepStrictEqual(sim.approveSystemExtension('other'), []);
  assert.deepStrictEqual(sim.approveSystemExtension(), ['a.b']);
  assert.strictEqual(sim.systemExtensions().extensions[0].state, 'activated');
  sim.setInstalledSystemExtension('a.b', null);
  assert.deepStrictEqual(sim.systemExtensions().extensions, []);
});
