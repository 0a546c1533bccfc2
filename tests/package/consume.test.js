'use strict';
// The repository as a consumer outside it sees it: each add-on folder required by its absolute
// path, the package required by name through a linked node_modules/panevo-native, its
// declarations found by TypeScript the same ways, and a clear message when nothing is built.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const repo = path.resolve(__dirname, '..', '..');

// A folder outside the repository with node_modules/panevo-native linked to it.
const outside = fs.mkdtempSync(path.join(os.tmpdir(), 'panevo-consumer-'));
fs.mkdirSync(path.join(outside, 'node_modules'));
fs.symlinkSync(repo, path.join(outside, 'node_modules', 'panevo-native'), 'dir');
process.on('exit', () => fs.rmSync(outside, { recursive: true, force: true }));

// Runs a script with node in the outside folder; answers its status, standard output and error.
function runOutside(script, env = {}) {
  const r = spawnSync(process.execPath, ['-e', script], { cwd: outside, env: { ...process.env, ...env },
    encoding: 'utf8', timeout: 60000 });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

// The names an add-on exports, as the loading script prints them, and those its index.d.ts
// declares: each side must name every export of the other.
const names = '(m) => JSON.stringify(Object.keys(m).sort())';
function declared(folder) {
  const text = fs.readFileSync(path.join(repo, 'electron/native', folder, 'index.d.ts'), 'utf8');
  return [...new Set([...text.matchAll(/^export (?:function|const) (\w+)/gm)].map((m) => m[1]))].sort();
}
const hostControl = declared('host_control');
const lanConsent = declared('lan-consent');

test('each add-on loads from outside the repository, by folder and by package name, with the exports it declares', () => {
  assert.deepEqual(lanConsent, ['probe', 'request']);
  assert.ok(hostControl.includes('mouseButton') && hostControl.includes('mouseSideButtons'));
  const cases = [
    ['host_control folder', `require(${JSON.stringify(path.join(repo, 'electron/native/host_control'))})`, hostControl],
    ['lan-consent folder', `require(${JSON.stringify(path.join(repo, 'electron/native/lan-consent'))})`, lanConsent],
    ['panevo-native/host_control', "require('panevo-native/host_control')", hostControl],
    ['panevo-native/lan_consent', "require('panevo-native/lan_consent')", lanConsent],
    ["panevo-native's host_control", "require('panevo-native').host_control", hostControl],
    ["panevo-native's lan_consent", "require('panevo-native').lan_consent", lanConsent],
  ];
  for (const [what, expr, expected] of cases) {
    const r = runOutside(`console.log((${names})(${expr}))`);
    assert.equal(r.status, 0, `${what}: ${r.stderr}`);
    assert.deepEqual(JSON.parse(r.stdout), expected, what);
  }
});

test('the package entry and a folder give the one loaded add-on, and the entry loads none up front', () => {
  const r = runOutside(`
    const entry = require('panevo-native');
    const before = Object.keys(require.cache).filter((f) => f.endsWith('.node')).length;
    const same = entry.host_control === require(${JSON.stringify(path.join(repo, 'electron/native/host_control'))});
    console.log(JSON.stringify({ before, same }));`);
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(JSON.parse(r.stdout), { before: 0, same: true });
});

test('with PANEVO_OUT at an empty folder, each entry names the file it looked for and how to build it', () => {
  const empty = fs.mkdtempSync(path.join(outside, 'empty-'));
  const cases = [
    ["require('panevo-native/host_control')", 'host_control'],
    ["require('panevo-native/lan_consent')", 'lan_consent'],
    ["require('panevo-native').lan_consent", 'lan_consent'],
    ["require('panevo-native/control')", 'panevo_control'],
  ];
  for (const [expr, name] of cases) {
    const r = runOutside(`try { ${expr}; } catch (e) { console.log(JSON.stringify({ message: e.message, code: e.code })); }`,
      { PANEVO_OUT: empty });
    assert.equal(r.status, 0, r.stderr);
    const { message, code } = JSON.parse(r.stdout);
    assert.equal(code, 'MODULE_NOT_FOUND', expr);
    assert.equal(message, `${name} is not built: ${path.join(empty, `${name}.node`)} does not exist ` +
      `(PANEVO_OUT=${empty}); run \`npm run build\``, expr);
  }
});

test('TypeScript outside the repository finds the declarations through the package name', () => {
  const tsc = require.resolve('typescript/bin/tsc', { paths: [repo] });
  fs.writeFileSync(path.join(outside, 'consumer.ts'), `
    import * as hc from 'panevo-native/host_control';
    import * as lc from 'panevo-native/lan_consent';
    import { host_control } from 'panevo-native';
    hc.mouseButton(0, true, 10, 10);
    host_control.keyDown(0, 8);
    lc.probe('localhost', 80, (r: lc.ProbeResult) => { const s: number = r.pathStatus; void s; });
    // @ts-expect-error the declarations are real: a key code is a number
    hc.keyDown('a');
  `);
  // Resolution as older tools do it (typesVersions) and as Node.js does it (exports).
  for (const resolution of [{ module: 'commonjs', moduleResolution: 'node10' }, { module: 'node16', moduleResolution: 'node16' }]) {
    fs.writeFileSync(path.join(outside, 'tsconfig.json'), JSON.stringify({
      compilerOptions: { strict: true, noEmit: true, target: 'es2020', types: [], ...resolution },
      files: ['consumer.ts'],
    }));
    const r = spawnSync(process.execPath, [tsc, '-p', outside, '--pretty', 'false'], { cwd: outside, encoding: 'utf8', timeout: 120000 });
    assert.equal(r.status, 0, `${resolution.moduleResolution}: ${r.stdout}${r.stderr}`);
  }
});
