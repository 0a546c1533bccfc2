'use strict';
// The four input reports as the host device receives them, their clamping with every kind of
// hostile number, the 128-packet queue and refused writes.
const test = require('node:test');
const assert = require('node:assert');
const { sim, pl, texts, events, clear, waitForEvent, fresh, settle, started, hostConnected } = require('./fixture');
const { hostileValues, label } = require('../helpers/hostile');

test.beforeEach(fresh);

// Connects a host device and answers a function giving the hex of the packets written on the
// interrupt channel since the last call.
async function connectedReader() {
  await started();
  const ids = await hostConnected();
  let seen = sim.hostReceived(ids.interrupt).length;
  const take = async () => {
    await settle();
    const hex = sim.hostReceivedHex(ids.interrupt, seen);
    seen += hex.length;
    return hex;
  };
  return { ...ids, take };
}

test('each report goes out as the DATA packet of its ID, clamped as documented', async () => {
  const { take } = await connectedReader();
  const cases = [
    [() => pl.sendMouse({ dx: 300, dy: -300, buttons: 9, wheel: 1.9 }), 'a104017f8101'],
    [() => pl.sendMouse(5), 'a10400000000'],
    [() => pl.sendMouse({ dx: -127.9, dy: 127.9, wheel: -1.5, buttons: 7 }), 'a10407817fff'],
    [() => pl.sendKey({ modifiers: 2, keycodes: [4, 5, 6, 7, 8, 9, 10] }), 'a10102000405060708' + '09'],
    [() => pl.sendKey({ modifiers: 258, keycodes: [0x104, 'x', null, 7] }), 'a1010200040000070000'],
    [() => pl.sendKey({ keycodes: 'abc' }), 'a1010000000000000000'],
    [() => pl.sendConsumer(0xE9), 'a102e900'],
    [() => pl.sendConsumer(0x1234), 'a1023402'],
    [() => pl.sendConsumer(), 'a1020000'],
    [() => pl.sendConsumer('0xE9'), 'a1020000'],
    [() => pl.sendMouseAbs({ x: 40000, y: -5 }), 'a10300ff7f0000'],
    [() => pl.sendMouseAbs({ x: 1234.9, y: 32767, buttons: 5 }), 'a10305d204ff7f'],
  ];
  for (const [send, hex] of cases) {
    assert.strictEqual(send(), true);
    assert.deepStrictEqual(await take(), [hex], String(send));
  }
});

test('without an argument sendMouse, sendKey and sendMouseAbs answer false and send nothing', async () => {
  const { take } = await connectedReader();
  clear();
  assert.strictEqual(pl.sendMouse(), false);
  assert.strictEqual(pl.sendKey(), false);
  assert.strictEqual(pl.sendMouseAbs(), false);
  assert.deepStrictEqual(await take(), []);
  assert.deepStrictEqual(texts, []);
});

test('hostile numbers always give bytes of the stated range', async () => {
  const { take } = await connectedReader();
  const throwing = {};
  for (const key of ['dx', 'dy', 'buttons', 'wheel', 'x', 'y', 'modifiers', 'keycodes']) {
    Object.defineProperty(throwing, key, { get() { throw new Error('getter'); } });
  }
  const numbers = [NaN, Infinity, -Infinity, 2 ** 53, -(2 ** 53), 2 ** 53 + 2, 2 ** 31, -(2 ** 31) - 1, 1e308,
    -1e308, Number.MIN_VALUE, -0, 0.999, -0.999, 127.5, -127.5, 255, 256, -1];
  const values = [...numbers, ...hostileValues];
  const asByte = (n) => (n << 24) >> 24;
  for (const v of values) {
    const what = label([v]);
    pl.sendMouse({ dx: v, dy: v, buttons: v, wheel: v });
    pl.sendMouseAbs({ x: v, y: v, buttons: v });
    pl.sendKey({ modifiers: v, keycodes: [v, v, v, v, v, v, v] });
    pl.sendConsumer(v);
    const [mouse, abs, key, consumer] = (await take()).map((h) => Buffer.from(h, 'hex'));
    assert.ok(mouse && abs && key && consumer, what);
    assert.deepStrictEqual([mouse.length, abs.length, key.length, consumer.length], [6, 7, 10, 4], what);
    assert.ok(mouse[2] <= 7, what);
    for (const i of [3, 4, 5]) assert.notStrictEqual(asByte(mouse[i]), -128, `${what}: -128 is outside -127..127`);
    assert.ok(abs[2] <= 7 && abs.readUInt16LE(3) <= 32767 && abs.readUInt16LE(5) <= 32767, what);
    assert.strictEqual(key[3], 0, `${what}: reserved byte`);
    assert.ok(consumer[3] <= 3, what);
    if (typeof v === 'number') {
      // Numbers: truncation toward zero, clamping at the range's ends (NaN counts as 0).
      const t = Number.isNaN(v) ? 0 : Math.trunc(v) + 0;  // + 0: -0 reads back as 0
      const clamp = (lo, hi) => Math.min(hi, Math.max(lo, t));
      assert.strictEqual(asByte(mouse[3]), clamp(-127, 127), what);
      assert.strictEqual(abs.readUInt16LE(3), clamp(0, 32767), what);
      const low = Number.isFinite(v) ? Number(BigInt.asUintN(32, BigInt(t))) : 0;
      assert.strictEqual(mouse[2], low & 7, what);
      assert.strictEqual(key[2], low & 0xff, what);
      assert.deepStrictEqual([consumer[2], consumer[3]], [low & 0xff, (low >>> 8) & 3], what);
    }
  }
  pl.sendMouse(throwing);
  pl.sendMouseAbs(throwing);
  pl.sendKey(throwing);
  pl.sendKey({ keycodes: new Proxy([1, 2], { get() { throw new Error('trap'); } }) });
  assert.deepStrictEqual(await take(), ['a10400000000', 'a1030000000000', 'a1010000000000000000', 'a1010000000000000000']);
});

test('130 reports before the interrupt channel opens: the last 128 are written in order once it opens', async () => {
  await started();
  for (let i = 0; i < 130; i++) pl.sendKey({ keycodes: [i] });
  const { interrupt } = await hostConnected();
  await settle();
  const written = sim.hostReceivedHex(interrupt);
  assert.strictEqual(written.length, 128);
  written.forEach((hex, k) => assert.strictEqual(hex, `a1010000${(k + 2).toString(16).padStart(2, '0')}0000000000`));
});

test('stop discards queued reports; the last payloads survive for GET_REPORT', async () => {
  await started();
  pl.sendKey({ modifiers: 1, keycodes: [9] });
  pl.stop();
  await waitForEvent('advertising', { stopped: true });
  await started();
  const { control, interrupt } = await hostConnected();
  sim.hostSend(control, '4101');
  await waitForEvent('control');
  await settle();
  assert.deepStrictEqual(sim.hostReceivedHex(interrupt), []);
  assert.deepStrictEqual(sim.hostReceivedHex(control), ['a1010100090000000000']);
});

test('a write the channel refuses: writeError 19 with the status, the packet dropped, later ones sent', async () => {
  const { take } = await connectedReader();
  clear();
  sim.setFailure('IOBluetoothL2CAPChannel.writeAsync', 1);
  pl.sendConsumer(1);
  pl.sendConsumer(2);
  assert.deepStrictEqual(await take(), ['a1020200']);
  assert.deepStrictEqual(texts, ['{"type":"writeError","psm":19,"status":-536870210}']);
});

test('mouseButtons: only when a pointer report changes its button byte, per report ID', async () => {
  await started();
  clear();
  pl.sendMouse({ buttons: 1 });
  pl.sendMouse({ buttons: 1, dx: 3 });
  pl.sendMouseAbs({ buttons: 1 });
  pl.sendMouse({ buttons: 0 });
  pl.sendKey({ modifiers: 1 });
  await settle();
  const seen = events().map((e) => [e.type, e.report, e.buttons]);
  assert.deepStrictEqual(seen, [['mouseButtons', 4, 1], ['mouseButtons', 3, 1], ['mouseButtons', 4, 0]]);
  const uptimeMs = sim.nowNanos() / 1e6;
  for (const e of events()) assert.ok(Number.isInteger(e.timeMs) && e.timeMs <= uptimeMs && e.timeMs > uptimeMs - 60000);
});
