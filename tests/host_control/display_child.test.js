'use strict';
// Display changes made by another process: a mode changed for that process only returns when the
// process ends, however it ends; a permanent layout change stays.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const { once } = require('node:events');
const readline = require('node:readline');
const { sim } = require('./fixture');

// A host process that loads host_control, runs `body` (with `hc` in scope), prints "DONE <json>"
// and then waits for a line on its standard input before it ends.
function startHost(body) {
  const script = `
    const hc = require(${JSON.stringify(sim.addonPath('host_control'))});
    const result = (() => { ${body} })();
    process.stdout.write('DONE ' + JSON.stringify(result) + '\\n');
    process.stdin.once('data', () => process.exit(0));`;
  const child = spawn(process.execPath, ['-e', script], { env: process.env, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const done = new Promise((resolve, reject) => {
    lines.once('line', (line) => (line.startsWith('DONE ') ? resolve(JSON.parse(line.slice(5))) : reject(new Error(line))));
    child.once('exit', (code) => reject(new Error(`host ended early with ${code}`)));
  });
  return { child, done };
}

function twoDisplays() {
  sim.reset();
  sim.setDisplayWorld([
    { id: 1, builtin: true },
    { id: 5, x: 1440, modes: [{ width: 1920, height: 1080 }, { width: 2560, height: 1440 }] },
  ]);
}

test('a mode changed by a host that ends without restoring returns to the display', async () => {
  twoDisplays();
  const { child, done } = startHost('return hc.setDisplayMode(5, 2560, 1440, false);');
  assert.deepEqual(await done, { ok: true, error: 0 });
  // While the host lives every process sees its mode.
  assert.equal(sim.display(5).width, 2560);
  const config = sim.displayConfigurations().at(-1);
  assert.deepEqual([config.pid, config.option], [child.pid, 0]);
  child.stdin.end('bye\n');
  await once(child, 'exit');
  assert.equal(sim.display(5).width, 1920);
  assert.equal(sim.display(5).currentMode, 0);
});

test('a host killed after a mode change and a layout change: the mode returns, the layout stays', async () => {
  twoDisplays();
  const { child, done } = startHost(`return [hc.setDisplayMode(5, 2560, 1440, false).ok,
    hc.configureDisplayLayout([{ id: 5, x: -2560, y: 0 }]), hc.configureDisplayLayout([{ id: 1, x: 0, y: 900 }], true)];`);
  assert.deepEqual(await done, [true, true, true]);
  assert.deepEqual([sim.display(5).width, sim.display(5).x, sim.display(1).y], [2560, -2560, 900]);
  child.kill('SIGKILL');
  await once(child, 'exit');
  assert.deepEqual([sim.display(5).width, sim.display(5).x, sim.display(1).y], [1920, -2560, 0]);
});

test('a later change by this process replaces what an ended host had set', async () => {
  twoDisplays();
  const { child, done } = startHost('return hc.setDisplayMode(5, 2560, 1440, false).ok;');
  assert.equal(await done, true);
  const hc = sim.loadAddon('host_control');
  assert.equal(hc.configureDisplayLayout([{ id: 5, x: 3000, y: 0 }]), true);
  assert.equal(hc.setDisplayMode(5, 1920, 1080, false).ok, true);
  child.stdin.end('bye\n');
  await once(child, 'exit');
  assert.deepEqual([sim.display(5).width, sim.display(5).x], [1920, 3000]);
  // The mode saved before this process's change was the host's: a restore brings that back.
  assert.deepEqual(hc.restoreDisplayMode(5), { ok: true, error: 0 });
  assert.equal(sim.display(5).width, 2560);
});
