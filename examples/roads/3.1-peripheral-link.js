'use strict';
// The Mac as a Bluetooth keyboard and mouse: it publishes its HID service, a tablet connects,
// the remote session types a word and moves the pointer, and the tablet decodes the reports it
// receives. The link's packet log is kept in out/ for btmon or Wireshark.
const fs = require('fs');
const path = require('path');

const TABLET = 'f0-99-b6-42-17-a3';
// Keyboard page usages to characters, as the tablet's keymap reads them (US layout).
const USAGE_CHARS = { 0x2c: ' ' };
for (let u = 0x04; u <= 0x1d; u++) USAGE_CHARS[u] = String.fromCharCode(0x61 + u - 0x04);
const SHIFT_BITS = 0x02 | 0x20;
const usageOf = (ch) => Number(Object.keys(USAGE_CHARS).find((u) => USAGE_CHARS[u] === ch.toLowerCase()));

const turn = () => new Promise((resolve) => setImmediate(resolve));
async function until(predicate) {
  for (let i = 0; i < 5000 && !predicate(); i++) await turn();
  if (!predicate()) throw new Error('the simulated tablet did not get there');
}

// What the tablet makes of one packet on the interrupt channel.
function decode(packet, held) {
  const id = packet[1];
  if (packet[0] !== 0xa1) return `not an input report: ${packet.toString('hex')}`;
  if (id === 1) {
    const shift = (packet[2] & SHIFT_BITS) !== 0;
    const keys = [...packet.subarray(4, 10)].filter((k) => k);
    const newKeys = keys.filter((k) => !held.has(k));
    held.clear();
    keys.forEach((k) => held.add(k));
    if (newKeys.length === 0) return 'keyboard: all keys up';
    const chars = newKeys.map((k) => USAGE_CHARS[k] ?? `usage 0x${k.toString(16)}`).map((c) => (shift ? c.toUpperCase() : c));
    return `keyboard: types ${JSON.stringify(chars.join(''))}`;
  }
  if (id === 4) {
    const dx = packet.readInt8(3);
    const dy = packet.readInt8(4);
    const wheel = packet.readInt8(5);
    const buttons = packet[2] ? `, button ${packet[2]} down` : '';
    if (!dx && !dy && !wheel) return `mouse: buttons ${packet[2] ? `${packet[2]} down` : 'up'}`;
    return `mouse: moves by (${dx}, ${dy})${wheel ? `, wheel ${wheel}` : ''}${buttons}`;
  }
  if (id === 3) return `pointer: at (${packet.readUInt16LE(3)}, ${packet.readUInt16LE(5)}) of 32767`;
  if (id === 2) return `consumer control: usage 0x${packet.readUInt16LE(2).toString(16)}`;
  return `report ${id}`;
}

module.exports = {
  title: 'the Mac as a Bluetooth keyboard and mouse for a tablet',
  async run({ sim, load, printTable, printWrapped, outDir }) {
    const pl = load('peripheral_link');
    const events = [];
    pl.onEvent((text) => events.push(JSON.parse(text)));

    pl.start('Panevo Keyboard');
    await until(() => events.some((e) => e.type === 'advertising'));
    const record = sim.sdpRecords()[0];
    const cod = sim.bluetoothController().classOfDevice.toString(16).padStart(6, '0');
    printWrapped('', `The Mac advertises "Panevo Keyboard": class of device 0x${cod}, SDP record ${record.handle} `
      + `(${record.bytes.length} bytes), listening on PSM 17 and 19.`);

    const { control, interrupt } = sim.hostConnect(TABLET);
    await until(() => pl.isConnected());
    console.log(`The tablet ${TABLET} opened the control and interrupt channels; isConnected() = ${pl.isConnected()}.`);

    // The remote session types "Hi there" (key down, then all keys up) and moves the pointer.
    for (const ch of 'Hi there') {
      const shift = ch !== ch.toLowerCase();
      pl.sendKey({ modifiers: shift ? 0x02 : 0, keycodes: [usageOf(ch)] });
      pl.sendKey({ modifiers: 0, keycodes: [] });
    }
    pl.sendMouse({ dx: 40, dy: -12 });
    pl.sendMouse({ dx: 300, dy: 0, wheel: -2 });
    pl.sendMouse({ buttons: 1 });
    pl.sendMouse({ buttons: 0 });
    pl.sendMouseAbs({ x: 16384, y: 16384 });
    pl.sendConsumer(0xe9);
    // The tablet asks for the keyboard's last report and switches to the boot protocol.
    sim.hostSend(control, '4101');
    sim.hostSend(control, '70');
    await until(() => sim.hostReceived(control).length === 2);

    const held = new Set();
    const lines = sim.hostReceived(interrupt).map((p) => decode(p.data, held));
    const rows = [];
    for (const line of lines) {
      const last = rows[rows.length - 1];
      if (last && line.startsWith('keyboard: types') && last.decoded.startsWith('keyboard: types')) {
        last.decoded = `keyboard: types ${JSON.stringify(JSON.parse(last.decoded.slice(16)) + JSON.parse(line.slice(16)))}`;
        last.packets += 1;
      } else if (line === 'keyboard: all keys up') {
        if (last) last.packets += 1;
      } else {
        rows.push({ decoded: line, packets: 1 });
      }
    }
    console.log('\nThe tablet decoded (key releases folded into the keys before them):');
    printTable(rows, ['decoded', 'packets']);
    console.log('\nControl channel, tablet -> Mac -> tablet:');
    printTable(sim.hostReceived(control).map((p, i) => ({ sent: ['41 01 GET_REPORT keyboard', '70 SET_PROTOCOL boot'][i],
      answer: p.data.toString('hex').replace(/(..)(?!$)/g, '$1 ') })));

    sim.hostCloseChannel(interrupt);
    await until(() => events.some((e) => e.type === 'disconnected'));
    pl.stop();
    await until(() => events.some((e) => e.type === 'advertising' && e.stopped));
    const seen = events.map((e) => e.type);
    console.log('');
    printWrapped('Events: ', `${[...new Set(seen)].join(', ')} (${seen.length} in all).`);

    fs.mkdirSync(outDir, { recursive: true });
    const log = path.join(outDir, 'peripheral-link.btsnoop');
    fs.copyFileSync(sim.bluetoothLogPath(), log);
    console.log(`Packet log: ${path.relative(process.cwd(), log)} (btsnoop; open it with \`btmon -r\` or Wireshark).`);
    pl.onEvent();
  },
};
