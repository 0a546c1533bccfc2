'use strict';
// The input tap: records of local input, what passes and what is dropped under the three
// switches, the add-on's own events, re-arming after the system disables the tap, input-source
// changes, failed starts and the record allocation failing.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { sim, hc } = require('./fixture');
const { hostileValues, label } = require('../helpers/hostile');

const KEYS = ['type', 'x', 'y', 'button', 'dx', 'dy', 'pixel', 'hasDelta', 'keycode', 'mods', 'repeat'];
const SHIFT = 0x20000;
const CONTROL = 0x40000;
const OPTION = 0x80000;
const COMMAND = 0x100000;
const ESCAPE = 53;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Starts a tap whose records collect in the answer's `records`.
function startTap() {
  const tap = { records: [], receivers: [] };
  assert.equal(hc.startInputTap(function onRecord(record) {
    tap.records.push(record);
    tap.receivers.push(this);
  }), true);
  return tap;
}

// Waits until `n` records arrived (or a generous limit passed), then a little longer so that
// records that should not come have their chance.
async function settle(tap, n = 0) {
  const limit = Date.now() + 5000;
  while (tap.records.length < n && Date.now() < limit) await sleep(2);
  await sleep(30);
  return tap.records;
}

function record(fields) {
  return { type: '', x: 0, y: 0, button: 0, dx: 0, dy: 0, pixel: false, hasDelta: false, keycode: 0, mods: 0,
    repeat: false, ...fields };
}

function freshWorld() {
  hc.stopInputTap();
  hc.setCursorVisible(true);
  sim.reset();
}

test.afterEach(() => hc.stopInputTap());

test('the tap and cursor exports follow warpCursor in the order of the export table', () => {
  const rows = ['warpCursor', 'startInputTap', 'stopInputTap', 'setCursorVisible', 'cursorShape', 'cursorInfo',
    'cursorSeed', 'setInputSuppressed', 'setKeyboardCapture', 'setKeyboardSuppressed'];
  const keys = Object.keys(hc);
  const at = keys.indexOf('warpCursor');
  assert.deepEqual(keys.slice(at, at + rows.length), rows);
  for (const name of rows) assert.equal(hc[name].name, name);
});

test("a callback that throws is the host's matter: its exception policy applies and the tap goes on", () => {
  const script = `
    const sim = require(${JSON.stringify(require.resolve('../helpers/sim'))});
    const hc = sim.loadAddon('host_control');
    let thrown = 0, calls = 0;
    process.on('uncaughtException', (err) => { if (err.message === 'from the callback') thrown++; });
    hc.startInputTap(() => { calls++; throw new Error('from the callback'); });
    setTimeout(() => {
      sim.localInput.move(1, 1);
      sim.localInput.move(1, 1);
      setTimeout(() => { console.log(JSON.stringify({ thrown, calls })); hc.stopInputTap(); }, 200);
    }, 50);`;
  // Node's policy for add-ons of Node-API version 8 reports the exception as a warning; with the
  // stricter policy it becomes an uncaught exception.
  for (const [flags, thrown] of [[[], 0], [['--force-node-api-uncaught-exceptions-policy=true'], 2]]) {
    const r = spawnSync(process.execPath, [...flags, '-e', script], { env: process.env });
    assert.equal(r.status, 0, r.stderr.toString());
    assert.deepEqual(JSON.parse(r.stdout.toString()), { thrown, calls: 2 });
  }
});

test('startInputTap without a function throws and starts nothing', () => {
  freshWorld();
  const notFunctions = hostileValues.filter((v) => typeof v !== 'function');
  for (const args of [[], ...notFunctions.map((v) => [v])]) {
    let result = 'not set';
    assert.throws(() => { result = hc.startInputTap(...args); },
      { name: 'TypeError', message: 'startInputTap(callback) requires a function' }, label(args));
    assert.equal(result, 'not set');
  }
  assert.deepEqual(sim.eventTaps(), []);
});

test('with every switch off, pointer input is reported and passes, keys are neither reported nor dropped', async () => {
  freshWorld();
  const tap = startTap();
  const taps = sim.eventTaps();
  assert.equal(taps.length, 1);
  assert.deepEqual([taps[0].location, taps[0].placement, taps[0].options, taps[0].mask],
    [0, 'head', 'default', 0x0E401CFE]);
  sim.setCursor(100, 200);
  assert.equal(sim.localInput.move(3, -4), true);
  assert.deepEqual(sim.localInput.keyPress(0), [true, true]);
  const records = await settle(tap, 1);
  assert.deepEqual(records, [record({ type: 'mm', x: 103, y: 196, dx: 3, dy: -4, hasDelta: true })]);
  assert.deepEqual(Object.keys(records[0]), KEYS);
  assert.equal(tap.receivers[0], globalThis);
});

test('every kind of local input becomes its record', async () => {
  freshWorld();
  const tap = startTap();
  hc.setKeyboardCapture(true);
  sim.setCursor(50, 60);
  const steps = [
    [() => sim.localInput.mouseDown(10, 20, 0, { flags: SHIFT }), record({ type: 'md', x: 10, y: 20, mods: 1 })],
    [() => sim.localInput.mouseUp(10, 20, 0), record({ type: 'mu', x: 10, y: 20 })],
    [() => sim.localInput.mouseDown(11, 21, 1), record({ type: 'md', x: 11, y: 21, button: 1 })],
    [() => sim.localInput.mouseUp(11, 21, 1), record({ type: 'mu', x: 11, y: 21, button: 1 })],
    [() => sim.localInput.mouseDown(12, 22, 2), record({ type: 'md', x: 12, y: 22, button: 2 })],
    [() => sim.localInput.mouseUp(12, 22, 4), record({ type: 'mu', x: 12, y: 22, button: 4 })],
    [() => sim.localInput.drag(5, 6, 0), record({ type: 'mm', x: 17, y: 28, dx: 5, dy: 6, hasDelta: true })],
    [() => sim.localInput.drag(-1, 0, 1), record({ type: 'mm', x: 16, y: 28, dx: -1, button: 1, hasDelta: true })],
    [() => sim.localInput.drag(0, 2, 3), record({ type: 'mm', x: 16, y: 30, dy: 2, button: 3, hasDelta: true })],
    [() => sim.localInput.move(0, 0, 40, 41), record({ type: 'mm', x: 40, y: 41, hasDelta: true })],
    [() => sim.localInput.keyDown(12, { flags: COMMAND | OPTION }),
      record({ type: 'kd', x: 40, y: 41, keycode: 12, mods: 12 })],
    [() => sim.localInput.keyDown(12, { flags: COMMAND, repeat: true }),
      record({ type: 'kd', x: 40, y: 41, keycode: 12, mods: 8, repeat: true })],
    [() => sim.localInput.keyUp(12, { flags: CONTROL | 0x10000 | 0x800000 }),
      record({ type: 'ku', x: 40, y: 41, keycode: 12, mods: 2 })],
    [() => sim.localInput.flagsChanged(56, SHIFT | 0x2), record({ type: 'flags', x: 40, y: 41, keycode: 56, mods: 1 })],
    [() => sim.localInput.wheel(-3, 1), record({ type: 'wh', x: 40, y: 41, dy: -3, dx: 1 })],
    [() => sim.localInput.scroll(2.75, -0.5), record({ type: 'wh', x: 40, y: 41, dy: 2.75, dx: -0.5, pixel: true })],
  ];
  for (const [step] of steps) assert.equal(step(), true);
  const records = await settle(tap, steps.length);
  assert.deepEqual(records, steps.map(([, expected]) => expected));
});

test('keyboard capture reports keys and lets them through', async () => {
  freshWorld();
  const tap = startTap();
  hc.setKeyboardCapture(true);
  assert.deepEqual(sim.localInput.keyPress(4, SHIFT), [true, true]);
  assert.deepEqual((await settle(tap, 2)).map((r) => [r.type, r.keycode, r.mods]), [['kd', 4, 1], ['ku', 4, 1]]);
});

test('keyboard suppression reports and drops keys; pointer input passes', async () => {
  freshWorld();
  const tap = startTap();
  hc.setKeyboardSuppressed(true);
  assert.deepEqual(sim.localInput.keyPress(4), [false, false]);
  assert.equal(sim.localInput.flagsChanged(55, COMMAND), false);
  assert.deepEqual(sim.localInput.click(5, 5), [true, true]);
  assert.equal(sim.localInput.wheel(1), true);
  assert.deepEqual((await settle(tap, 6)).map((r) => r.type), ['kd', 'ku', 'flags', 'md', 'mu', 'wh']);
});

test('input suppression drops all reported input except key down of escape with control, option and shift', async () => {
  freshWorld();
  const tap = startTap();
  hc.setInputSuppressed(true);
  const cases = [
    [() => sim.localInput.click(1, 1), [false, false]],
    [() => sim.localInput.move(1, 1), false],
    [() => sim.localInput.drag(1, 1), false],
    [() => sim.localInput.scroll(1.5), false],
    [() => sim.localInput.keyPress(0), [false, false]],
    [() => sim.localInput.keyDown(ESCAPE, { flags: SHIFT | CONTROL | OPTION }), true],
    [() => sim.localInput.keyDown(ESCAPE, { flags: SHIFT | CONTROL | OPTION | COMMAND }), true],
    [() => sim.localInput.keyUp(ESCAPE, { flags: SHIFT | CONTROL | OPTION }), false],
    [() => sim.localInput.keyDown(ESCAPE, { flags: SHIFT | CONTROL }), false],
    [() => sim.localInput.keyDown(ESCAPE, { flags: CONTROL | OPTION }), false],
    [() => sim.localInput.keyDown(ESCAPE), false],
    [() => sim.localInput.flagsChanged(ESCAPE, SHIFT | CONTROL | OPTION), false],
  ];
  for (const [step, reached] of cases) assert.deepEqual(step(), reached);
  const records = await settle(tap, 15);
  assert.deepEqual(records.map((r) => r.type),
    ['md', 'mu', 'mm', 'mm', 'wh', 'kd', 'ku', 'kd', 'kd', 'ku', 'kd', 'kd', 'kd', 'flags']);
  // The escape chord is reported too, with its modifiers.
  assert.deepEqual([records[7].keycode, records[7].mods, records[8].mods], [ESCAPE, 7, 15]);
  // Keyboard suppression keeps the chord as well.
  hc.setInputSuppressed(false);
  hc.setKeyboardSuppressed(true);
  assert.equal(sim.localInput.keyDown(ESCAPE, { flags: SHIFT | CONTROL | OPTION }), true);
  assert.equal(sim.localInput.keyDown(ESCAPE, { flags: SHIFT }), false);
});

test("the add-on's own marked events pass unreported even while suppressed; unmarked ones are reported and dropped", async () => {
  freshWorld();
  const tap = startTap();
  hc.setInputSuppressed(true);
  let before = sim.totalEvents();
  hc.mouseButton(0, true, 30, 30);
  hc.mouseMoveAbs(31, 32);
  hc.mouseButton(0, false);
  hc.mouseMoveRel(2, 2);
  hc.wheel(0, -2);
  hc.keyDown(56);
  hc.keyDown(0);
  hc.keyUp(0);
  hc.keyUp(56);
  hc.typeText('hi');
  assert.equal(sim.totalEvents() - before, 11, 'every marked event reached the system');
  assert.deepEqual(await settle(tap), []);
  before = sim.totalEvents();
  hc.click(40, 40);
  hc.moveTo(41, 41);
  hc.mouseDown(42, 42);
  hc.mouseUp(42, 42);
  assert.equal(sim.totalEvents(), before, 'unmarked events were dropped');
  assert.deepEqual((await settle(tap, 5)).map((r) => [r.type, r.x]),
    [['md', 40], ['mu', 40], ['mm', 41], ['md', 42], ['mu', 42]]);
});

test('a second start keeps the tap and the first callback', async () => {
  freshWorld();
  const first = startTap();
  const second = [];
  assert.equal(hc.startInputTap((r) => second.push(r)), true);
  assert.equal(sim.eventTaps().length, 1);
  sim.localInput.click(1, 1);
  assert.equal((await settle(first, 2)).length, 2);
  assert.deepEqual(second, []);
});

test('stopInputTap ends reporting, shows a hidden cursor, clears the switches, and is harmless without a tap', async () => {
  freshWorld();
  const tap = startTap();
  hc.setInputSuppressed(true);
  hc.setKeyboardSuppressed(true);
  hc.setKeyboardCapture(true);
  hc.setCursorVisible(false);
  assert.equal(sim.cursorState().visible, false);
  assert.equal(hc.stopInputTap(), undefined);
  assert.equal(sim.cursorState().visible, true);
  assert.deepEqual(sim.eventTaps(), []);
  assert.deepEqual(sim.localInput.click(1, 1), [true, true]);
  assert.deepEqual(await settle(tap), []);
  // A new tap starts with every switch off.
  const next = startTap();
  assert.deepEqual(sim.localInput.click(2, 2), [true, true]);
  assert.deepEqual(sim.localInput.keyPress(3), [true, true]);
  assert.deepEqual((await settle(next, 2)).map((r) => r.type), ['md', 'mu']);
  hc.stopInputTap();
  // Without a tap: harmless, and it clears switches set meanwhile (a hidden cursor shows too).
  hc.setInputSuppressed(true);
  hc.setCursorVisible(false);
  hc.stopInputTap();
  hc.stopInputTap(1, 2, 3);
  assert.equal(sim.cursorState().visible, true);
  const last = startTap();
  assert.deepEqual(sim.localInput.click(3, 3), [true, true]);
  assert.equal((await settle(last, 2)).length, 2);
});

test('a switch set while no tap runs applies to the next tap', async () => {
  freshWorld();
  hc.setInputSuppressed(true);
  const tap = startTap();
  assert.deepEqual(sim.localInput.click(1, 1), [false, false]);
  assert.equal((await settle(tap, 2)).length, 2);
});

test('the tap re-arms itself when the system disables it and reports tapreset', async () => {
  freshWorld();
  const tap = startTap();
  hc.setInputSuppressed(true);
  for (const [reason, keycode] of [['timeout', 1], ['userInput', 2]]) {
    tap.records.length = 0;
    assert.equal(sim.disableEventTaps(reason), 1);
    const records = await settle(tap, 1);
    assert.deepEqual(records, [record({ type: 'tapreset', keycode })]);
    assert.equal(sim.eventTaps()[0].enabled, true);
    assert.deepEqual(sim.localInput.click(1, 1), [false, false], 'suppressing again');
    assert.deepEqual((await settle(tap, 3)).slice(1).map((r) => r.type), ['md', 'mu']);
  }
});

test('a tap that answers too late is disabled by the system, the event goes on, and the tap re-arms', async () => {
  freshWorld();
  const tap = startTap();
  hc.setInputSuppressed(true);
  sim.setEventTapTimeout(0);
  const reached = sim.localInput.move(1, 1);
  sim.setEventTapTimeout(1);
  assert.equal(reached, true, 'an event the tap did not answer in time goes on unchanged');
  const limit = Date.now() + 5000;
  while (!tap.records.some((r) => r.type === 'tapreset') && Date.now() < limit) await sleep(2);
  assert.ok(tap.records.some((r) => r.type === 'tapreset' && r.keycode === 1));
  assert.ok(sim.eventTaps()[0].timeouts >= 1);
  while (!sim.eventTaps()[0].enabled && Date.now() < limit) await sleep(2);
  assert.equal(sim.localInput.move(1, 1), false, 'armed and suppressing again');
});

test('a failed start holds nothing, and the next start works', async () => {
  const cases = [
    ['CGEventTapCreate', 2],
    ['CFMachPortCreateRunLoopSource', 1],
    ['CFRunLoopSourceCreate', 1],
    ['pthread_create', 1],
  ];
  for (const [op, count] of cases) {
    freshWorld();
    const live = JSON.stringify(sim.liveObjects());
    const calls = [];
    sim.setFailure(op, count);
    assert.equal(hc.startInputTap((r) => calls.push(r)), false, op);
    sim.clearFailures();
    assert.deepEqual(sim.eventTaps(), [], op);
    assert.equal(JSON.stringify(sim.liveObjects()), live, `${op}: nothing left behind`);
    assert.deepEqual(sim.localInput.click(1, 1), [true, true], op);
    const tap = startTap();
    sim.localInput.click(2, 2);
    assert.equal((await settle(tap, 2)).length, 2, op);
    assert.deepEqual(calls, [], `${op}: the failed start's callback is never called`);
    hc.stopInputTap();
  }
});

test('when the HID location is refused the tap goes to the session location', async () => {
  freshWorld();
  sim.setFailure('CGEventTapCreate.hid', 1);
  const tap = startTap();
  assert.deepEqual(sim.eventTaps().map((t) => t.location), [1]);
  hc.setInputSuppressed(true);
  assert.deepEqual(sim.localInput.click(1, 1), [false, false]);
  assert.equal((await settle(tap, 2)).length, 2);
});

test('a record that cannot be allocated is not reported, and suppression still applies', async () => {
  freshWorld();
  const tap = startTap();
  sim.setFailure('calloc', 1);
  assert.equal(sim.localInput.move(1, 1), true);
  hc.setInputSuppressed(true);
  sim.setFailure('calloc', 1);
  assert.equal(sim.localInput.move(1, 1), false);
  assert.equal(sim.localInput.move(2, 2), false);
  assert.deepEqual((await settle(tap, 1)).map((r) => r.dx), [2]);
});

test('a change of keyboard input source is reported while the tap runs', async () => {
  freshWorld();
  const tap = startTap();
  // The tap thread observes the change once it runs: a reported event shows that it does.
  sim.localInput.move(1, 1);
  await settle(tap, 1);
  sim.setInputSource('com.apple.keylayout.German');
  assert.deepEqual((await settle(tap, 2)).slice(1), [record({ type: 'inputsource' })]);
  hc.stopInputTap();
  sim.setInputSource('com.apple.keylayout.French');
  assert.equal((await settle(tap, 3)).length, 2);
});

test('an input source change announced by another process is reported', async () => {
  freshWorld();
  const tap = startTap();
  sim.localInput.move(1, 1);
  await settle(tap, 1);
  const r = spawnSync(sim.programPath('panevo-sim'), ['post', 'AppleSelectedInputSourcesChangedNotification'],
    { env: process.env });
  assert.equal(r.status, 0, r.stderr.toString());
  assert.deepEqual((await settle(tap, 2)).slice(1), [record({ type: 'inputsource' })]);
});

test('the callback may stop the tap, and start another', async () => {
  freshWorld();
  const seen = [];
  let restarted = false;
  assert.equal(hc.startInputTap((r) => {
    seen.push(['first', r.type]);
    hc.stopInputTap();
    restarted = hc.startInputTap((again) => seen.push(['second', again.type]));
  }), true);
  sim.localInput.click(1, 1);  // two records: the second is never delivered to the stopped callback
  const limit = Date.now() + 5000;
  while (!restarted && Date.now() < limit) await sleep(2);
  assert.equal(restarted, true);
  await sleep(30);
  sim.localInput.move(1, 1);
  const until = Date.now() + 5000;
  while (seen.length < 2 && Date.now() < until) await sleep(2);
  await sleep(30);
  assert.deepEqual(seen, [['first', 'md'], ['second', 'mm']]);
});

test('the switches read booleans and numbers; anything else is false', async () => {
  const on = (v) => v === true || (typeof v === 'number' && v !== 0);
  freshWorld();
  startTap();
  for (const value of hostileValues) {
    hc.setInputSuppressed(true);
    assert.equal(hc.setInputSuppressed(value), undefined);
    assert.equal(sim.localInput.move(1, 1), !on(value), `setInputSuppressed(${label([value])})`);
    hc.setKeyboardSuppressed(value);
    assert.equal(sim.localInput.keyDown(1), !on(value), `setKeyboardSuppressed(${label([value])})`);
    hc.setKeyboardSuppressed(false);
  }
  hc.setInputSuppressed();
  assert.equal(sim.localInput.move(1, 1), true);
});
