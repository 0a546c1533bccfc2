'use strict';
// The Mac reaches out: it looks for nearby hosts (an inquiry that finds two), pairs with one by
// numeric comparison, connects in phases (printed as a timeline), types a word, disconnects and
// forgets the pairing.
const LAPTOP = '3c-22-fb-91-0a-5e';
const DESK = '8c-85-90-11-22-33';
const WORD = 'hello';

async function until(predicate, what) {
  const end = Date.now() + 20000;
  while (!predicate() && Date.now() < end) await new Promise((resolve) => setTimeout(resolve, 2));
  if (!predicate()) throw new Error(`the simulated Mac did not get to: ${what}`);
}

// One event as a short line for the timeline.
function describe(e) {
  const fields = Object.entries(e).filter(([k]) => k !== 'type' && k !== 'phase' && k !== 'address' && k !== 'device');
  const rest = fields.map(([k, v]) => `${k}=${typeof v === 'string' ? JSON.stringify(v) : v}`).join(' ');
  return [e.type, e.phase ?? '', rest].filter(Boolean).join(' ');
}

module.exports = {
  title: 'connecting out to a host, pairing by numeric comparison (peripheral_link)',
  async run({ sim, load, printTable, printWrapped }) {
    const pl = load('peripheral_link');
    // The connect procedure's limits (5, 8 and 90 s) run at a tenth of their length here.
    sim.setTimeScale(0.1);
    sim.setBluetoothDevice({ address: LAPTOP, name: 'Ana\'s laptop', classOfDevice: 0x5a010c, paired: false });
    sim.setBluetoothDevice({ address: DESK, name: 'Desk computer', classOfDevice: 0x3e0104, paired: false });
    sim.setBluetoothNearby([{ address: LAPTOP, foundAfter: 1, nameAfter: 1.5 }, { address: DESK, foundAfter: 2.5 }]);
    sim.setBluetoothPairing(LAPTOP, { method: 'numeric', code: 48213, delay: 1 });
    // The laptop takes a moment to bring the baseband link up and to open each channel.
    sim.scriptBluetoothPhases(LAPTOP, {
      connection: [{ result: 'accept', delay: 1.2 }],
      control: [{ result: 'accept', delay: 0.4 }],
      interrupt: [{ result: 'accept', delay: 0.3 }],
    });

    const began = Date.now();
    const timeline = [];
    const events = [];
    pl.onEvent((text) => {
      const e = JSON.parse(text);
      events.push(e);
      timeline.push({ ms: Date.now() - began, event: describe(e) });
      // The user compares the number with the one the laptop shows, and accepts.
      if (e.type === 'pairing' && e.phase === 'numeric-comparison') pl.confirmPairing(e.code === 48213);
    });
    pl.start('Panevo Keyboard');
    await until(() => pl.isAdvertising(), 'advertising');

    pl.startInquiry(4);
    await until(() => events.some((e) => e.type === 'inquiry' && e.phase === 'complete'), 'the end of the inquiry');
    console.log('The inquiry (4 s, at a tenth of its length) reported:');
    printTable(timeline.filter((t) => t.event.startsWith('inquiry')), ['ms', 'event']);
    console.log('\nThe device list then (the laptop\'s name arrived after it was found):');
    printTable(pl.listDevices().map((d) => ({ address: d.address, name: d.name, paired: d.paired,
      'class of device': `0x${d.classOfDevice.toString(16).padStart(6, '0')}`, major: d.major, inquiry: d.inquiry })));

    timeline.length = 0;
    const connectAt = Date.now();
    pl.connect(LAPTOP);
    await until(() => pl.isConnected() && !pl.isConnecting(), 'the connection');
    console.log(`\nConnecting to ${LAPTOP} (real milliseconds; the limits run at a tenth of their length):`);
    printTable(timeline.map((t) => ({ ms: t.ms - (connectAt - began), event: t.event })), ['ms', 'event']);

    const interrupt = sim.l2capChannels().find((c) => c.open && c.outbound && c.psm === 19);
    for (const ch of WORD) {
      pl.sendKey({ keycodes: [0x04 + ch.charCodeAt(0) - 0x61] });
      pl.sendKey({});
    }
    const typed = sim.hostReceived(interrupt.id).map((p) => p.data[4]).filter((k) => k)
      .map((k) => String.fromCharCode(0x61 + k - 0x04)).join('');
    console.log(`\nTyped ${JSON.stringify(WORD)}; the laptop received ${sim.hostReceived(interrupt.id).length} keyboard reports `
      + `and reads ${JSON.stringify(typed)}.`);

    timeline.length = 0;
    pl.disconnect();
    pl.forget(LAPTOP);
    await until(() => events.some((e) => e.type === 'forget'), 'forget');
    const forgot = events.find((e) => e.type === 'forget');
    printWrapped('Disconnect and forget: ', `${timeline.map((t) => t.event.split(' ')[0]).join(', ')}; `
      + `the laptop was paired: ${forgot.wasPaired}, is paired now: ${forgot.stillPaired}.`);
    pl.stop();
    await until(() => events.some((e) => e.type === 'advertising' && e.stopped), 'stop');
    pl.onEvent();
  },
};
