'use strict';
const sim = require('../helpers/sim');
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { startBroker, killLeftovers } = require('./run');
const { startProvider, closedPort } = require('./provider');

let provider;
test.before(async () => { provider = await startProvider(); });
test.after(() => provider.stop());
test.beforeEach(() => sim.reset());
test.afterEach(killLeftovers);

// Every file of the simulated Mac, for looking for what must not be stored.
function filesUnder(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) return filesUnder(p);
    return e.isFile() ? [p] : [];
  });
}

function assertOneLine(text) {
  assert.match(text, /^[^\n]*\n$/, `exactly one line: ${JSON.stringify(text)}`);
}

test('argument errors: one fixed line on standard error, nothing on standard output', async () => {
  const cases = [
    [[], 'invalid_arguments\n'],
    [[provider.url('/authorize')], 'invalid_arguments\n'],
    [['not a url', 'myapp'], 'invalid_arguments\n'],
    [['', 'myapp'], 'invalid_arguments\n'],
    [['http://exa mple.com/', 'myapp'], 'invalid_arguments\n'],
    [['http://[::1/', 'myapp'], 'invalid_arguments\n'],
    [['http://host:80x/', 'myapp'], 'invalid_arguments\n'],
    [['http://host/%zz', 'myapp'], 'invalid_arguments\n'],
    [['http://h\u00e9/', 'myapp'], 'invalid_arguments\n'],
    [['1abc:rest', 'myapp'], 'invalid_arguments\n'],
    // URLs that parse but cannot start a web sign-in.
    [['ftp://127.0.0.1/', 'myapp'], 'authentication_session_failed\n'],
    [['relative/path', 'myapp'], 'authentication_session_failed\n'],
    [['http:///no-host', 'myapp'], 'authentication_session_failed\n'],
    [['myapp://callback', 'myapp'], 'authentication_session_failed\n'],
  ];
  for (const [args, line] of cases) {
    const result = await startBroker(sim, args).finish();
    assert.deepStrictEqual({ stdout: result.stdout, stderr: result.stderr, signal: result.signal },
      { stdout: '', stderr: line, signal: null }, JSON.stringify(args));
    assert.strictEqual(result.code, 0, 'the platform\'s normal termination');
  }
  assert.strictEqual(provider.requests.length, 0, 'no page was loaded');
});

test('a sign-in through several redirects prints the callback URL whole, once, and nothing else', async () => {
  const run = startBroker(sim, [provider.url('/authorize?state=s-1%2Fx'), 'myapp', 'ignored', '--and-this']);
  const result = await run.finish();
  assert.strictEqual(result.stderr, '');
  assert.strictEqual(result.code, 0);
  assertOneLine(result.stdout);
  const sid = /sid=([0-9a-f]+)/.exec(provider.requests.find((r) => r.path === '/finish').cookie)[1];
  const code = provider.code(sid);
  assert.strictEqual(result.stdout, `myapp://signed-in?code=${code}&state=s-1/x&returning=0\n`);
  // The browser went through every hop, in order, and carried the cookie after the first.
  assert.deepStrictEqual(provider.requests.map((r) => r.path), ['/authorize', '/login', '/login/check', '/consent', '/finish']);

  // What the simulated Mac saw of the program: an accessory application with one practically
  // invisible floating window, key and in front, and a sheet that completed.
  const app = sim.application(run.child.pid);
  assert.strictEqual(app.activationPolicy, 1);
  assert.strictEqual(app.state, 'terminated');
  assert.deepStrictEqual(app.windows.map(({ number, ...w }) => w), [{
    contentRect: { x: 0, y: 0, width: 1, height: 1 }, styleMask: 0, backing: 2, defer: false,
    alpha: 0.01, level: 3, key: true, visible: true,
  }]);
  assert.strictEqual(app.sheet.state, 'completed');
  assert.strictEqual(app.sheet.redirects, 4);
  assert.strictEqual(app.sheet.ephemeral, false);
  assert.strictEqual(app.sheet.callbackScheme, 'myapp');

  // The callback URL went to standard output only: no file of the simulated Mac holds its code.
  for (const file of filesUnder(sim.runtimeDir())) {
    assert.ok(!fs.readFileSync(file).includes(code), `${file} holds the authorisation code`);
  }
});

test('the provider\'s cookie is kept in the user\'s private store and reused by the next sign-in', async () => {
  const first = await startBroker(sim, [provider.url('/authorize?state=one'), 'myapp']).finish();
  assert.match(first.stdout, /returning=0\n$/);
  const store = path.join(sim.runtimeDir(), 'WebAuthentication', 'Cookies');
  assert.strictEqual(fs.statSync(store).mode & 0o777, 0o600);
  assert.strictEqual(fs.statSync(path.dirname(store)).mode & 0o777, 0o700);
  assert.match(fs.readFileSync(store, 'utf8'), /\tsid\t[0-9a-f]+$/m);

  provider.requests.length = 0;
  const second = await startBroker(sim, [provider.url('/authorize?state=two'), 'MyApp']).finish();
  assert.strictEqual(second.stderr, '');
  assertOneLine(second.stdout);
  // Recognised at once: no login pages, and the callback scheme matched without regard to case.
  assert.match(second.stdout, /^myapp:\/\/signed-in\?code=code-[0-9a-f]+&state=two&returning=1\n$/);
  assert.deepStrictEqual(provider.requests.map((r) => r.path), ['/authorize']);
  assert.match(provider.requests[0].cookie, /sid=/);
});

test('cancelling the sheet: one line on standard error, nothing on standard output', async () => {
  const run = startBroker(sim, [provider.url('/stay'), 'myapp']);
  const sheet = await sim.waitForSignInSheet(run.child.pid);
  assert.deepStrictEqual([sheet.state, sheet.status, sheet.address], ['page', 200, provider.url('/stay')]);
  // Nobody signs in: the sheet stays open.
  await new Promise((r) => setTimeout(r, 300));
  assert.strictEqual(run.child.exitCode, null);
  sim.cancelSignInSheet(run.child.pid);
  const result = await run.finish();
  assert.strictEqual(result.stdout, '');
  assertOneLine(result.stderr);
  assert.match(result.stderr, /WebAuthenticationSession error 1/);
  assert.strictEqual(sim.application(run.child.pid).sheet.state, 'cancelled');
});

test('pages that cannot be loaded leave an error page open until the user cancels', async () => {
  const port = await closedPort();
  const cases = [
    [`http://127.0.0.1:${port}/authorize`, 'cannot-connect'],
    [provider.url('/loop'), 'too-many-redirects'],
    [provider.url('/to-ftp'), 'unsupported-url'],
  ];
  const runs = cases.map(([url]) => startBroker(sim, [url, 'myapp']));
  for (let i = 0; i < cases.length; i++) {
    const sheet = await sim.waitForSignInSheet(runs[i].child.pid);
    assert.strictEqual(sheet.state, 'error', cases[i][0]);
    assert.strictEqual(sheet.error, cases[i][1]);
  }
  await new Promise((r) => setTimeout(r, 300));
  for (const run of runs) assert.strictEqual(run.child.exitCode, null, 'the sheet stays open');
  // One cancel for every sheet at once.
  sim.cancelSignInSheet();
  for (const run of runs) {
    const result = await run.finish();
    assert.strictEqual(result.stdout, '');
    assertOneLine(result.stderr);
  }
});

test('a cancel addressed to another process leaves the sheet open; a provider that never answers can be cancelled', async () => {
  const run = startBroker(sim, [provider.url('/hang'), 'myapp']);
  await sim.waitForSignInSheet(run.child.pid, { states: ['loading'] });
  while (!provider.requests.some((r) => r.path === '/hang')) await new Promise((r) => setTimeout(r, 10));
  sim.cancelSignInSheet(process.pid);
  await new Promise((r) => setTimeout(r, 300));
  assert.strictEqual(run.child.exitCode, null);
  assert.strictEqual(sim.application(run.child.pid).sheet.state, 'loading');
  sim.cancelSignInSheet(run.child.pid);
  const result = await run.finish();
  assert.strictEqual(result.stdout, '');
  assertOneLine(result.stderr);
});

test('cancelSignInSheet refuses what is not a process id', () => {
  for (const bad of [0, -1, 1.5, NaN, Infinity, 2 ** 40]) {
    assert.throws(() => sim.cancelSignInSheet(bad), RangeError, String(bad));
  }
});

test('the panevo-sim tool cancels a sheet from a process of its own and lists it first', async () => {
  const { execFileSync } = require('child_process');
  const run = startBroker(sim, [provider.url('/stay?secret=do-not-record'), 'myapp']);
  await sim.waitForSignInSheet(run.child.pid);
  const listing = execFileSync(sim.programPath('panevo-sim'), ['apps'], { encoding: 'utf8' });
  assert.match(listing, new RegExp(`pid ${run.child.pid} running, activation policy 1`));
  assert.match(listing, /sign-in sheet: page http:\/\/127\.0\.0\.1:\d+\/stay 200/);
  assert.ok(!listing.includes('do-not-record'), 'no query is recorded');
  execFileSync(sim.programPath('panevo-sim'), ['cancel-signin', String(run.child.pid)]);
  const result = await run.finish();
  assert.strictEqual(result.stdout, '');
  assertOneLine(result.stderr);
});
