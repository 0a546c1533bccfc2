'use strict';
// While the remote side is in control, the host watches local input through the input tap and
// holds it back; the escape chord still passes; the cursor is hidden, its shape followed and its
// pictures written to out/; then control is handed back.
const fs = require('fs');
const path = require('path');

const SHIFT = 0x20000;
const CONTROL = 0x40000;
const OPTION = 0x80000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const KEY_NAMES = { 0: "'a'", 53: 'escape' };
// The mods of a record by name: 1 shift, 2 control, 4 option, 8 command.
const modWords = (mods) => ['shift', 'control', 'option', 'command'].filter((_, i) => mods & (1 << i)).join('+');
const BUTTONS = ['left', 'right', 'middle'];

function recordText(r) {
  switch (r.type) {
    case 'md': case 'mu': return `${BUTTONS[r.button] ?? `button ${r.button}`} button at (${r.x}, ${r.y})`;
    case 'mm': return `to (${r.x}, ${r.y}) by (${r.dx}, ${r.dy})`;
    case 'kd': case 'ku': case 'flags':
      return [`key ${KEY_NAMES[r.keycode] ?? r.keycode}`, modWords(r.mods) && `with ${modWords(r.mods)}`,
        r.repeat && '(repeat)'].filter(Boolean).join(' ');
    case 'wh': return `${r.pixel ? 'points' : 'lines'} (${r.dx}, ${r.dy})`;
    case 'tapreset': return r.keycode === 1 ? 'disabled by time-out, re-armed' : 'disabled by user input, re-armed';
    default: return '';
  }
}

module.exports = {
  title: 'local input held back while the remote side is in control (host_control)',
  async run({ sim, printTable, load, outDir }) {
    const hc = load('host_control');
    const records = [];
    const settle = async (n) => {
      const limit = Date.now() + 2000;
      while (records.length < n && Date.now() < limit) await sleep(2);
    };

    console.log(`startInputTap: ${hc.startInputTap((r) => records.push(r))}`);
    const tap = sim.eventTaps()[0];
    console.log(`tap at the ${tap.location === 0 ? 'HID' : 'session'} level, for mouse, key, modifier and scroll` +
      ` events (mask 0x${tap.mask.toString(16)})`);
    hc.setInputSuppressed(true);
    hc.setCursorVisible(false);
    console.log(`remote side in control: local input suppressed, cursor visible: ${sim.cursorState().visible}`);

    // The local user touches mouse, trackpad and keyboard; the remote side keeps injecting.
    const fates = [];
    const local = (what, reached) => fates.push({ source: 'local', what, 'reached the Mac': reached });
    local('mouse moved to (300, 200)', sim.localInput.move(0, 0, 300, 200));
    local('mouse moved by (12, -3)', sim.localInput.move(12, -3));
    local('left click at (320, 210)', sim.localInput.click(320, 210).every(Boolean));
    local('trackpad scroll 4.5 points', sim.localInput.scroll(4.5, -1.25));
    local('wheel notch down', sim.localInput.wheel(-1));
    local("key 'a' (repeating)", sim.localInput.keyDown(0, { repeat: true }));
    const before = sim.totalEvents();
    hc.mouseButton(0, true, 640, 360);
    hc.mouseButton(0, false);
    hc.typeText('ok');
    fates.push({ source: 'remote', what: 'click and typed "ok" (marked)', 'reached the Mac': sim.totalEvents() - before === 4 });
    local('control+option+shift+escape', sim.localInput.keyDown(53, { flags: SHIFT | CONTROL | OPTION }));
    local('... its key up', sim.localInput.keyUp(53, { flags: SHIFT | CONTROL | OPTION }));
    sim.disableEventTaps('userInput');
    await settle(11);
    printTable(fates);

    console.log('\nrecords the host received:');
    printTable(records.map((r) => ({ type: r.type, detail: recordText(r) })));
    const chord = records.find((r) => r.type === 'kd' && r.keycode === 53);
    console.log(`escape chord seen by the host (${chord ? modWords(chord.mods) : 'not reported'}):` +
      ' it passed to the Mac as well');

    // The cursor follows what applications show.
    console.log(`\ncursor shape as the Mac changes it (pictures in ${path.relative(process.cwd(), outDir) || '.'}/):`);
    fs.mkdirSync(outDir, { recursive: true });
    const shapes = [];
    for (const [what, cursor] of [['arrow', 'arrowCursor'], ['text field', 'IBeamCursor'],
      ['link', { standard: 'pointingHandCursor', match: 'picture' }],
      ['window corner (system 15)', { frameResize: { position: 12, directions: 3 } }],
      ['an application\'s own cursor', { custom: { width: 16, height: 16, rgba: Buffer.alloc(16 * 16 * 4, 0xc0),
        hotSpotX: 8, hotSpotY: 8 } }]]) {
      sim.setSystemCursor(cursor);
      const info = JSON.parse(hc.cursorInfo());
      const shape = hc.cursorShape();
      const file = `cursor-${shapes.length + 1}-${info.custom ? 'custom' : shape}.png`;
      fs.writeFileSync(path.join(outDir, file), Buffer.from(info.png, 'base64'));
      shapes.push({ what, seed: hc.cursorSeed(), shape, custom: info.custom,
        size: `${info.width} x ${info.height}`, 'hot spot': `(${info.hotspotX}, ${info.hotspotY})`, picture: file });
    }
    printTable(shapes);

    // Control comes back to the local user.
    hc.setInputSuppressed(false);
    hc.stopInputTap();
    console.log(`\ncontrol handed back: cursor visible: ${sim.cursorState().visible}, taps: ${sim.eventTaps().length},` +
      ` local click reaches the Mac: ${sim.localInput.click(320, 210).every(Boolean)}`);
  },
};
