'use strict';
// The runtime folder of the simulated Mac is shared by its processes through files and sockets,
// so it is used only when nobody else can have prepared it: a folder, not a link, of this user,
// closed to group and others. Each case runs the tools in a process of their own with
// PANEVO_SIM_DIR naming the folder under test.
const sim = require('../helpers/sim');
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const NOBODY = 65534;
const asRoot = process.getuid() === 0;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'panevo-runtime-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

// A console-session file as the simulated Mac writes it, with the screen locked: what a replayed
// or forged state would say.
const LOCKED_STATE = 'session\t8E0C3A52-5D2B-4F7A-9C61-2B1F4D7E9A10\t1\tpanevo\nconsole\t8E0C3A52-5D2B-4F7A-9C61-2B1F4D7E9A10\n';

let made = 0;
function folder(mode = 0o700) {
  const dir = path.join(work, `f${made++}`);
  fs.mkdirSync(dir);
  fs.chmodSync(dir, mode);
  return dir;
}

function run(program, args, dir, options = {}) {
  return spawnSync(sim.programPath(program), args, {
    env: { ...process.env, PANEVO_SIM_DIR: dir, PANEVO_SIM_TIME_SCALE: '0.03' },
    encoding: 'utf8',
    timeout: 20000,
    ...options,
  });
}

// [case, arrange() → the PANEVO_SIM_DIR to use, the reason expected on standard error]
const refused = [
  ['a folder of another user', () => {
    const dir = folder(0o700);
    fs.chownSync(dir, NOBODY, NOBODY);
    return dir;
  }, /is owned by user 65534, not by user 0/, !asRoot],
  ['a folder others may write to', () => folder(0o777), /has mode 0777, which lets group or others in/],
  ['a folder its group may read', () => folder(0o740), /has mode 0740/],
  ['a symbolic link to a good folder', () => {
    const link = path.join(work, `link${made++}`);
    fs.symlinkSync(folder(0o700), link);
    return link;
  }, /is a symbolic link/],
  ['a symbolic link given with a trailing slash', () => {
    const link = path.join(work, `link${made++}`);
    fs.symlinkSync(folder(0o700), link);
    return `${link}/`;
  }, /is a symbolic link/],
  ['a file', () => {
    const file = path.join(work, `file${made++}`);
    fs.writeFileSync(file, '');
    return file;
  }, /is not a folder/],
];

for (const [name, arrange, reason, skip] of refused) {
  test(`refused: ${name}`, { skip: skip && 'needs root to give the folder away' }, () => {
    const dir = arrange();
    const shown = path.resolve(dir.replace(/\/+$/, ''));
    for (const args of [['session'], ['lock'], ['post', 'test.note']]) {
      const result = run('panevo-sim', args, dir);
      assert.strictEqual(result.status, 1, `${args[0]}: ${result.stderr}`);
      assert.ok(result.stderr.includes(`runtime folder ${shown} `), result.stderr);
      assert.match(result.stderr, reason);
      assert.strictEqual(result.stdout, '');
    }
    // Nothing was written into it.
    if (fs.lstatSync(dir.replace(/\/+$/, '')).isDirectory() && !fs.lstatSync(dir.replace(/\/+$/, '')).isSymbolicLink()) {
      assert.deepStrictEqual(fs.readdirSync(dir), []);
    }
  });
}

test('a folder planted by another user cannot forge a lock for the sentinel', { skip: !asRoot && 'needs root' }, () => {
  // The other user's folder, open to everyone, holding a state file of ours that says "locked"
  // (kept from an earlier lock and put back): the sentinel must see no session at all.
  const dir = folder(0o777);
  fs.writeFileSync(path.join(dir, 'console-session'), LOCKED_STATE, { mode: 0o600 });
  fs.chownSync(dir, NOBODY, NOBODY);
  const result = run('session-sentinel', ['--lock-only'], dir, { input: '1' });
  assert.strictEqual(result.status, 1);
  assert.strictEqual(result.stdout, '', 'ends before the handshake: no session can be read');
  assert.match(result.stderr, /is owned by user 65534/);
});

test('a state file that is a symbolic link is refused by readers and writers', () => {
  const dir = folder(0o700);
  const elsewhere = path.join(work, `state${made++}`);
  fs.writeFileSync(elsewhere, LOCKED_STATE, { mode: 0o600 });
  fs.symlinkSync(elsewhere, path.join(dir, 'console-session'));
  for (const args of [['session'], ['lock'], ['switch', 'none']]) {
    const result = run('panevo-sim', args, dir);
    assert.strictEqual(result.status, 1, args[0]);
    assert.match(result.stderr, new RegExp(`${dir}/console-session is a symbolic link`));
  }
  const sentinel = run('session-sentinel', ['--lock-only'], dir, { input: '1' });
  assert.strictEqual(sentinel.status, 1);
  assert.strictEqual(sentinel.stdout, '', 'the forged lock behind the link is not read');
  assert.strictEqual(fs.readFileSync(elsewhere, 'utf8'), LOCKED_STATE, 'the file behind the link is untouched');
});

test('the control surface throws the reason instead of using a refused folder', () => {
  const dir = folder(0o777);
  const script = `
    const sim = require(${JSON.stringify(path.resolve(__dirname, '../../platform/control'))});
    for (const call of [() => sim.consoleSession(), () => sim.lockScreen(), () => sim.switchConsoleSession(null)]) {
      try { call(); console.log('no error'); } catch (err) { console.log(err.message); }
    }`;
  const result = spawnSync(process.execPath, ['-e', script], {
    env: { ...process.env, PANEVO_SIM_DIR: dir }, encoding: 'utf8', timeout: 20000,
  });
  assert.strictEqual(result.status, 0, result.stderr);
  const lines = result.stdout.trim().split('\n');
  assert.strictEqual(lines.length, 3);
  for (const line of lines) assert.match(line, new RegExp(`runtime folder ${dir} has mode 0777`));
});

test('a good folder is used, and a missing one is made with mode 0700', () => {
  for (const dir of [folder(0o700), path.join(work, `new${made++}`)]) {
    assert.strictEqual(run('panevo-sim', ['lock'], dir).status, 0);
    const session = run('panevo-sim', ['session'], dir);
    assert.strictEqual(session.status, 0, session.stderr);
    assert.match(session.stdout, /^CGSSessionScreenIsLocked = true$/m);
    assert.strictEqual(session.stderr, '');
    const st = fs.lstatSync(dir);
    assert.ok(st.isDirectory());
    assert.strictEqual(st.mode & 0o777, 0o700);
    assert.strictEqual(st.uid, process.getuid());
    const sentinel = run('session-sentinel', ['--lock-only'], dir, { input: '1' });
    assert.strictEqual(sentinel.status, 0, 'the real lock is seen');
    assert.strictEqual(sentinel.stdout, 'READY\n');
    assert.strictEqual(sentinel.stderr, '');
  }
});
