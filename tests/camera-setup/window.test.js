'use strict';
// The setup window in every state, driven from outside: what it shows, its buttons, Return, and
// how the activation answers of the simulated Mac move it from state to state.
const sim = require('../helpers/sim');
const test = require('node:test');
const assert = require('node:assert');
const {
  EXTENSION_ID, SETTINGS_URL, startApp, stopAll, strings, shown, buttons, waitForStatus, traceMessages, requestsOf, waitFor,
} = require('./run');

const S = strings(sim);
const fs = require('fs');
const { tracePath } = require('./run');

// Each test begins with the default world and no trace file.
function freshWorld() {
  sim.reset();
  fs.rmSync(tracePath(sim), { force: true });
}
test.beforeEach(freshWorld);
test.afterEach(async () => {
  await stopAll();
  sim.reset();  // ends the extension processes the system started for the test
});

// The symbol and the three texts every state shows, with their fonts and colours.
function assertHead(tree, status) {
  const items = sim.windowItems(tree).filter((i) => ['image', 'text'].includes(i.kind));
  assert.deepStrictEqual(items.map((i) => ({ kind: i.kind, text: i.text, font: i.font, color: i.color, alignment: i.alignment })), [
    { kind: 'image', text: 'web.camera', font: { style: 'system', size: 40, bold: false }, color: 'tint', alignment: 'leading' },
    { kind: 'text', text: S['setup.title'], font: { style: 'title2', size: 17, bold: true }, color: 'primary', alignment: 'leading' },
    { kind: 'text', text: S['setup.explanation'], font: { style: 'body', size: 13, bold: false }, color: 'primary', alignment: 'center' },
    { kind: 'text', text: status, font: { style: 'callout', size: 12, bold: false }, color: 'secondary', alignment: 'center' },
  ]);
}

test('the string table has an English text for every key the app uses', () => {
  const keys = ['setup.title', 'setup.explanation', 'button.openCameraSettings', 'button.retry', 'button.close',
    'status.activating', 'status.needsApproval', 'status.installed', 'status.rebootRequired',
    'status.completedUnknown', 'status.invalidSignature', 'status.failed'];
  for (const key of keys) {
    assert.ok(typeof S[key] === 'string' && S[key].length > 0 && S[key] !== key, key);
  }
  for (const key of ['status.completedUnknown', 'status.failed']) assert.strictEqual(S[key].split('%@').length, 2, key);
});

test('requesting: the symbol and three texts in a 480 x 360 window, no buttons; Return does nothing', async () => {
  sim.setSystemExtensionPolicy({ answer: 'never' });
  const run = startApp(sim);
  let tree = await waitForStatus(sim, run, S['status.activating']);
  assertHead(tree, S['status.activating']);
  assert.deepStrictEqual(buttons(sim, tree), []);
  assert.deepStrictEqual([tree.width, tree.height, tree.resizable, tree.title], [480, 360, false, 'Panevo Camera']);
  // The layout: a 480 x 360 frame, 24 points of padding, 14 points between items, centred.
  const [frame, padding, stack] = sim.windowItems(tree);
  assert.deepStrictEqual([frame.kind, frame.frame], ['frame', { x: 0, y: 0, width: 480, height: 360 }]);
  assert.deepStrictEqual([padding.kind, padding.length, stack.kind, stack.spacing], ['padding', 24, 'vstack', 14]);
  assert.strictEqual(stack.frame.x - padding.frame.x, 24);
  assert.strictEqual(stack.frame.y - padding.frame.y, 24);
  assert.strictEqual(padding.frame.x + padding.frame.width / 2, 240);
  assert.strictEqual(padding.frame.y + padding.frame.height / 2, 180);
  const leaves = stack.children;
  for (let i = 1; i < leaves.length; i++) {
    assert.strictEqual(leaves[i].frame.y - (leaves[i - 1].frame.y + leaves[i - 1].frame.height), 14, `gap before item ${i}`);
    assert.strictEqual(leaves[i].frame.x + leaves[i].frame.width / 2, 240, `item ${i} centred`);
  }
  // One request, never answered: the window stays as it is.
  assert.strictEqual(requestsOf(sim, run.pid).length, 1);
  const { outcome, tree: after } = await sim.press(run.pid, '\r');
  assert.strictEqual(outcome, 'none');
  assert.deepStrictEqual(shown(sim, after), shown(sim, tree));
  assert.strictEqual(requestsOf(sim, run.pid).length, 1);
  assert.deepStrictEqual(traceMessages(sim), ['Submitting system extension activation request']);
  assert.deepStrictEqual(sim.openedURLs(), []);
});

test('needs approval: the settings button is the default; Return submits a new request, then opens the settings', async () => {
  sim.setSystemExtensionPolicy({ answer: 'needsApproval' });
  const run = startApp(sim);
  const tree = await waitForStatus(sim, run, S['status.needsApproval'], [S['button.openCameraSettings']]);
  assertHead(tree, S['status.needsApproval']);
  assert.deepStrictEqual(buttons(sim, tree), [{ text: S['button.openCameraSettings'], defaultAction: true }]);
  assert.deepStrictEqual(requestsOf(sim, run.pid).map((r) => [r.identifier, r.answers]), [[EXTENSION_ID, ['needsApproval']]]);

  const { outcome } = await sim.press(run.pid, '\r');
  assert.strictEqual(outcome, `pressed:${S['button.openCameraSettings']}`);
  await waitFor(() => requestsOf(sim, run.pid).length === 2 && requestsOf(sim, run.pid)[1].answers.length === 1, 'the second answer');
  await waitForStatus(sim, run, S['status.needsApproval'], [S['button.openCameraSettings']]);
  assert.deepStrictEqual(traceMessages(sim), [
    'Submitting system extension activation request',
    'Activation needs user approval',
    'Opening camera extension settings',
    'Submitting system extension activation request',
    'Activation needs user approval',
  ]);
  assert.deepStrictEqual(sim.openedURLs(), [{ pid: run.pid, url: SETTINGS_URL }]);
});

test('approval given later in the settings: the waiting request finishes and the window shows installed', async () => {
  const run = startApp(sim);  // the default policy: approval needed until the user gives it
  await waitForStatus(sim, run, S['status.needsApproval'], [S['button.openCameraSettings']]);
  assert.deepStrictEqual(sim.systemExtensions().extensions.map((e) => [e.identifier, e.state]), [[EXTENSION_ID, 'awaitingApproval']]);
  assert.deepStrictEqual(sim.approveSystemExtension(), [EXTENSION_ID]);
  const tree = await waitForStatus(sim, run, S['status.installed'], [S['button.openCameraSettings'], S['button.close']]);
  assertHead(tree, S['status.installed']);
  assert.deepStrictEqual(requestsOf(sim, run.pid).map((r) => r.answers), [['needsApproval', 'finished:0']]);
  assert.deepStrictEqual(sim.systemExtensions().extensions.map((e) => [e.identifier, e.state]), [[EXTENSION_ID, 'activated']]);
  assert.deepStrictEqual(traceMessages(sim).slice(-1), ['Activation finished: OSSystemExtensionRequestResult(rawValue: 0)']);

  // Once approved, the next launch completes at once.
  await run.stop();
  const again = startApp(sim);
  await waitForStatus(sim, again, S['status.installed']);
  assert.deepStrictEqual(requestsOf(sim, again.pid).map((r) => r.answers), [['finished:0']]);
});

test('installed: Close is the default and quits; the settings button opens the settings without a new request', async () => {
  sim.setSystemExtensionPolicy({ answer: 'completed' });
  const run = startApp(sim);
  const tree = await waitForStatus(sim, run, S['status.installed']);
  assert.deepStrictEqual(buttons(sim, tree), [
    { text: S['button.openCameraSettings'], defaultAction: false },
    { text: S['button.close'], defaultAction: true },
  ]);
  // The two buttons sit side by side in one row.
  const row = sim.windowItems(tree).find((i) => i.kind === 'hstack');
  assert.deepStrictEqual(row.children.map((c) => c.text), [S['button.openCameraSettings'], S['button.close']]);
  assert.strictEqual(row.children[0].frame.y, row.children[1].frame.y);
  assert.ok(row.children[0].frame.x + row.children[0].frame.width < row.children[1].frame.x);

  const { outcome } = await sim.press(run.pid, S['button.openCameraSettings']);
  assert.strictEqual(outcome, `pressed:${S['button.openCameraSettings']}`);
  await waitFor(() => sim.openedURLs().length === 1, 'the settings to open');
  assert.deepStrictEqual(sim.openedURLs(), [{ pid: run.pid, url: SETTINGS_URL }]);
  assert.strictEqual(requestsOf(sim, run.pid).length, 1, 'no new request');
  assert.deepStrictEqual(traceMessages(sim).slice(-1), ['Opening camera extension settings']);

  const pressed = await sim.press(run.pid, '\r');
  assert.strictEqual(pressed.outcome, `pressed:${S['button.close']}`);
  assert.deepStrictEqual(await run.finish(), { code: 0, signal: null });
  assert.strictEqual(sim.application(run.pid).state, 'terminated');
});

test('the Close button quits the app', async () => {
  sim.setSystemExtensionPolicy({ answer: 'completed' });
  const run = startApp(sim);
  await waitForStatus(sim, run, S['status.installed']);
  await sim.press(run.pid, S['button.close']);
  assert.deepStrictEqual(await run.finish(), { code: 0, signal: null });
});

test('failed: a retry button that is not the default; Return does nothing; retry submits again', async () => {
  sim.setSystemExtensionPolicy({ answer: 'failed', error: 'The extension could not be loaded' });
  const run = startApp(sim);
  const failedText = S['status.failed'].replace('%@', 'The extension could not be loaded');
  let tree = await waitForStatus(sim, run, failedText, [S['button.retry']]);
  assertHead(tree, failedText);
  assert.deepStrictEqual(buttons(sim, tree), [{ text: S['button.retry'], defaultAction: false }]);

  const { outcome } = await sim.press(run.pid, '\r');
  assert.strictEqual(outcome, 'none');
  assert.strictEqual(requestsOf(sim, run.pid).length, 1);

  // Retry while the system still fails: requesting again, then failed again.
  sim.setSystemExtensionPolicy({ answer: 'never' });
  await sim.press(run.pid, S['button.retry']);
  tree = await waitForStatus(sim, run, S['status.activating'], []);
  assert.strictEqual(requestsOf(sim, run.pid).length, 2);
  sim.setSystemExtensionPolicy({ answer: 'completed' });
  // The unanswered request stays unanswered; the next retry is answered.
  assert.deepStrictEqual(traceMessages(sim), [
    'Submitting system extension activation request',
    'Activation failed: The extension could not be loaded',
    'Submitting system extension activation request',
  ]);
  await stopAll();
  const second = startApp(sim);
  await waitForStatus(sim, second, S['status.installed']);
});

test('retry after a failure reaches installed once the system succeeds', async () => {
  sim.setSystemExtensionPolicy({ answer: 'failed', error: 'boom' });
  const run = startApp(sim);
  await waitForStatus(sim, run, S['status.failed'].replace('%@', 'boom'), [S['button.retry']]);
  sim.setSystemExtensionPolicy({ answer: 'completed' });
  await sim.press(run.pid, S['button.retry']);
  await waitForStatus(sim, run, S['status.installed'], [S['button.openCameraSettings'], S['button.close']]);
  assert.deepStrictEqual(traceMessages(sim), [
    'Submitting system extension activation request',
    'Activation failed: boom',
    'Submitting system extension activation request',
    'Activation finished: OSSystemExtensionRequestResult(rawValue: 0)',
  ]);
});

test('the message chosen for each error text', async () => {
  const signature = S['status.invalidSignature'];
  const failed = (d) => S['status.failed'].replace('%@', d);
  const cases = [
    ['Missing entitlement com.apple.developer.system-extension.install', signature],
    ['CODE SIGNATURE INVALID', signature],
    ['The extension has a Code Signature Invalid problem', signature],
    ['missing ENTITLEMENT and code signature invalid', signature],
    ['Code signature is invalid', failed('Code signature is invalid')],
    ['missing  entitlement', failed('missing  entitlement')],
    ['Extension rejected: 100% of %@ checks', failed('Extension rejected: 100% of %@ checks')],
    ['Erweiterung abgelehnt – ÄÖÜ', failed('Erweiterung abgelehnt – ÄÖÜ')],
    ['', failed('')],
  ];
  for (const [description, message] of cases) {
    freshWorld();
    sim.setSystemExtensionPolicy({ answer: 'failed', error: description, errorCode: 8 });
    const run = startApp(sim);
    await waitForStatus(sim, run, message, [S['button.retry']]);
    assert.deepStrictEqual(traceMessages(sim), ['Submitting system extension activation request', `Activation failed: ${description}`], description);
    await run.stop();
  }
});

test('the message chosen for each result: every result is installed', async () => {
  const described = (n) => `OSSystemExtensionRequestResult(rawValue: ${n})`;
  const cases = [
    [{ answer: 'completed' }, 0, S['status.installed']],
    [{ answer: 'rebootRequired' }, 1, S['status.rebootRequired']],
    [{ answer: 'result', result: 0 }, 0, S['status.installed']],
    [{ answer: 'result', result: 1 }, 1, S['status.rebootRequired']],
    [{ answer: 'result', result: 2 }, 2, S['status.completedUnknown'].replace('%@', described(2))],
    [{ answer: 'result', result: -7 }, -7, S['status.completedUnknown'].replace('%@', described(-7))],
  ];
  for (const [policy, result, message] of cases) {
    freshWorld();
    sim.setSystemExtensionPolicy(policy);
    const run = startApp(sim);
    const tree = await waitForStatus(sim, run, message, [S['button.openCameraSettings'], S['button.close']]);
    assert.deepStrictEqual(buttons(sim, tree).map((b) => b.defaultAction), [false, true]);
    assert.deepStrictEqual(traceMessages(sim).slice(-1), [`Activation finished: ${described(result)}`], JSON.stringify(policy));
    await run.stop();
  }
});

test('an installed extension of another version is replaced: the app answers the replace question with replace', async () => {
  sim.setInstalledSystemExtension(EXTENSION_ID, { version: '0.9', state: 'activated' });
  const run = startApp(sim);
  await waitForStatus(sim, run, S['status.installed']);
  assert.deepStrictEqual(requestsOf(sim, run.pid).map((r) => r.answers), [['replace?', 'replace:1', 'finished:0']]);
  assert.deepStrictEqual(sim.systemExtensions().extensions.map((e) => [e.version, e.state]), [['1.0', 'activated']]);
});

test('two requests outstanding are each answered on their own', async () => {
  sim.setSystemExtensionPolicy({ answer: 'needsApproval' });
  const run = startApp(sim);
  await waitForStatus(sim, run, S['status.needsApproval'], [S['button.openCameraSettings']]);
  await sim.press(run.pid, S['button.openCameraSettings']);
  await waitFor(() => requestsOf(sim, run.pid).filter((r) => r.answers.join() === 'needsApproval').length === 2, 'two waiting requests');
  sim.approveSystemExtension(EXTENSION_ID);
  await waitFor(() => requestsOf(sim, run.pid).every((r) => r.answers.join() === 'needsApproval,finished:0'), 'both finished');
  await waitForStatus(sim, run, S['status.installed']);
  assert.deepStrictEqual(traceMessages(sim).filter((m) => m.startsWith('Activation finished')).length, 2);
});
