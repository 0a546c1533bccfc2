'use strict';
// Files copied on the remote side land on the Mac's pasteboard and are read back as the host does;
// the remote side presses play/pause and volume up; the host names the frontmost application,
// then brings forward the window under a point and prints its bounds.
const fs = require('fs');
const path = require('path');

const MEDIA_KEYS = { 0: 'volume up', 16: 'play/pause' };

module.exports = {
  title: 'pasteboard files, media keys, frontmost application and windows (host_control)',
  async run({ sim, printTable, load }) {
    const hc = load('host_control');

    // Two files the remote side sent, with the names a person gives files.
    const dir = path.join(sim.runtimeDir(), 'Received files');
    fs.mkdirSync(dir, { recursive: true });
    const files = [path.join(dir, 'Q3 report #2 (final?).pdf'), path.join(dir, 'café photo 😀.jpg')];
    for (const f of files) fs.writeFileSync(f, 'demo');
    const before = hc.clipboardChangeCount();
    console.log(`writeClipboardFiles(2 files): ${hc.writeClipboardFiles(files)}; change count ${before} -> ` +
      `${hc.clipboardChangeCount()}`);
    printTable(sim.pasteboard().items.map((item, i) => ({ item: i + 1, 'file URL on the pasteboard': item['public.file-url'] })));
    const read = hc.readClipboardFiles();
    console.log(`readClipboardFiles: ${read.map((p) => JSON.stringify(path.basename(p))).join(', ')} ` +
      `(${read.every((p, i) => p === files[i]) ? 'exactly the paths written' : 'DIFFERENT from the paths written'})`);
    try {
      hc.writeClipboardFiles([path.join(dir, 'gone.txt')]);
    } catch (e) {
      console.log(`writeClipboardFiles(missing file): ${e.code} "${e.message}"`);
      console.log(`  the pasteboard still holds ${hc.readClipboardFiles().length} files`);
    }
    console.log(`clearClipboardFiles(reversed list): ${hc.clearClipboardFiles([...files].reverse())}`);
    console.log(`clearClipboardFiles(same list): ${hc.clearClipboardFiles(files)}; ` +
      `files left: ${hc.readClipboardFiles().length}`);

    // Media keys.
    const seq = sim.totalEvents();
    hc.mediaKey(16);
    hc.mediaKey(0);
    printTable(sim.events(seq).map((e) => ({
      key: MEDIA_KEYS[e.system.data1 >> 16],
      state: (e.system.data1 & 0xff00) === 0xa00 ? 'down' : 'up',
      type: e.type,
      subtype: e.system.subtype,
      data1: `0x${e.system.data1.toString(16)}`,
      flags: `0x${e.flags.toString(16)}`,
    })));

    // The frontmost application, as accessibility and the window list see it.
    sim.setWindows([
      { number: 37, ownerPid: 210, ownerName: 'Finder', bounds: { x: 80, y: 80, width: 800, height: 480 } },
      { number: 41, ownerPid: 430, ownerName: 'TextEdit', bounds: { x: 200, y: 120, width: 700, height: 500 } },
      { number: 2, ownerPid: 210, ownerName: 'Finder', layer: -2147483624, bounds: { x: 0, y: 0, width: 1440, height: 900 }, desktop: true },
    ]);
    const app = hc.frontmostApp();
    console.log(`frontmostApp: ${app.name} (${app.bundleId}) at ${app.path}, found by ${app.source}`);
    sim.setAccessibilityTrusted(false);
    console.log(`without accessibility trust: ${hc.frontmostApp().name}, found by ${hc.frontmostApp().source}`);
    sim.setAccessibilityTrusted(true);

    // Focus the window under a point: TextEdit's, partly behind Finder's.
    const point = [890, 600];
    console.log(`focusWindowAt(${point}): ${hc.focusWindowAt(...point)}; frontmost now ${hc.frontmostApp().name}`);
    printTable(sim.windows().map((w) => ({
      window: w.number, owner: w.ownerName, raised: w.raises, main: w.main, focused: w.focused,
    })));
    const b = hc.getWindowBounds('41');
    console.log(`getWindowBounds("41"): x ${b.x}, y ${b.y}, ${b.width} x ${b.height}, pid ${b.targetPid}`);
    console.log(`focusWindowAt(1200, 850) over the desktop only: ${hc.focusWindowAt(1200, 850)}`);
  },
};
