'use strict';
// The packet log of a session, read back with the field's own tool: btmon decodes the btsnoop
// file and shows the HID channels' set-up and every report the Mac sent on the interrupt channel.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const { execFileSync } = require('child_process');
const { sim, pl, fresh, settle, started, hostConnected } = require('./fixture');

test.beforeEach(fresh);

// btmon's frames: direction, PSM of the channel and the payload bytes as hex.
function btmonFrames(file) {
  const out = execFileSync('btmon', ['-r', file], { encoding: 'utf8', maxBuffer: 64 << 20 });
  const frames = [];
  let current = null;
  for (const line of out.split('\n')) {
    const head = /^([<>]) ACL Data [TR]X/.exec(line);
    if (head) {
      current = { dir: head[1] === '<' ? 'tx' : 'rx', psm: null, hex: '', text: '' };
      frames.push(current);
      continue;
    }
    if (!current) continue;
    const channel = /Channel: \d+ len \d+ \[PSM (\d+) /.exec(line);
    if (channel) current.psm = Number(channel[1]);
    const bytes = /^\s+((?:[0-9a-f]{2} )+)/.exec(line);
    if (bytes && current.psm !== null) current.hex += bytes[1].replace(/ /g, '');
    current.text += `${line}\n`;
  }
  return { out, frames };
}

test('btmon reads the session: the HID channels and the reports the Mac sent, in order', async () => {
  await started();
  const { control } = await hostConnected();
  pl.sendKey({ modifiers: 2, keycodes: [0x0b] });  // "H"
  pl.sendKey({ keycodes: [] });
  pl.sendMouse({ dx: 5, dy: -3, buttons: 1 });
  pl.sendMouseAbs({ x: 16384, y: 100 });
  pl.sendConsumer(0xCD);
  sim.hostSend(control, '4101');
  await settle();
  const copy = `${sim.runtimeDir()}/session.btsnoop`;
  fs.copyFileSync(sim.bluetoothLogPath(), copy);
  const { out, frames } = btmonFrames(copy);
  assert.match(out, /Connect Complete[\s\S]*Address: F0:99:B6:42:17:A3/);
  assert.match(out, /L2CAP: Connection Request \(0x02\)[^\n]*\n\s+PSM: 17 \(0x0011\)/);
  assert.match(out, /L2CAP: Connection Request \(0x02\)[^\n]*\n\s+PSM: 19 \(0x0013\)/);
  assert.deepStrictEqual(frames.filter((f) => f.dir === 'tx' && f.psm === 19).map((f) => f.hex), [
    'a1010200' + '0b0000000000',
    'a1010000' + '000000000000',
    'a10401' + '05fd00',
    'a10300' + '00406400',
    'a102cd00',
  ]);
  assert.deepStrictEqual(frames.filter((f) => f.psm === 17).map((f) => [f.dir, f.hex]), [
    ['rx', '4101'],
    ['tx', 'a1010000000000000000'],
  ]);
});

test('a stop shows as the channels\' disconnection', async () => {
  // The log holds the whole process's traffic: count what this stop adds.
  const count = (re) => (btmonFrames(sim.bluetoothLogPath()).out.match(re) || []).length;
  await started();
  await hostConnected();
  const requests = count(/L2CAP: Disconnection Request/g);
  const responses = count(/L2CAP: Disconnection Response/g);
  pl.stop();
  await settle();
  assert.strictEqual(count(/L2CAP: Disconnection Request/g) - requests, 2);
  assert.strictEqual(count(/L2CAP: Disconnection Response/g) - responses, 2);
});
