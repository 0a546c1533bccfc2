'use strict';
// A remote session on a two-display Mac: the host lists the displays and their modes, changes the
// external display's resolution for the session and restores it, then takes a recovery snapshot
// of each physical display, switches the physical displays off, and brings them back from the
// snapshots it kept.
const fs = require('fs');
const os = require('os');
const path = require('path');

const hex = (n) => `0x${n.toString(16)}`;

module.exports = {
  title: 'displays, modes, physical output off and back on from snapshots (host_control)',
  async run({ sim, printTable, printWrapped, load }) {
    const hc = load('host_control');
    sim.setDisplayWorld([
      {
        id: 1, builtin: true, vendor: 0x610, model: 0xa050, serial: 0, deviceName: 'built-in-retina',
        modes: [
          { width: 1440, height: 900, pixelWidth: 2880, pixelHeight: 1800 },
          { width: 1440, height: 900, lowResolutionDuplicate: true },
          { width: 1280, height: 800, pixelWidth: 2560, pixelHeight: 1600 },
        ],
      },
      {
        id: 2, x: 1440, vendor: 0x10ac, model: 0xa0b1, serial: 6021,
        modes: [
          { width: 1920, height: 1080, refresh: 60 }, { width: 1920, height: 1080, refresh: 30 },
          { width: 2560, height: 1440, refresh: 60 }, { width: 2560, height: 1440, refresh: 75 },
          { width: 3840, height: 2160, refresh: 30, usable: false },
        ],
      },
    ]);

    const displayTable = () => {
      const inventory = hc.displayInventorySnapshot();
      printTable(inventory.displays.map((d) => {
        const bounds = hc.displayBounds(d.id);
        return {
          id: d.id,
          vendor: hex(d.vendor),
          serial: d.serial,
          'built in': hc.displayIdentity(d.id).builtin ? 'yes' : 'no',
          main: d.id === inventory.mainId ? 'yes' : '',
          bounds: bounds ? `${bounds.width} × ${bounds.height} at (${bounds.x}, ${bounds.y})` : '(not active)',
          'shown on the Mac': sim.shownDisplays().includes(d.id) ? 'yes' : 'no',
        };
      }));
    };

    console.log('The Mac\'s displays before the session:');
    displayTable();
    for (const id of hc.onlineDisplayIds()) {
      console.log(`Modes of display ${id}:`);
      printTable(hc.displayModes(id).map((m) => ({
        size: `${m.width} × ${m.height}`, pixels: `${m.pixelWidth} × ${m.pixelHeight}`, hiDPI: m.hiDPI ? 'yes' : '',
        refresh: `${m.refresh} Hz`, current: m.current ? '*' : '',
      })));
    }

    const changed = hc.setDisplayMode(2, 2560, 1440, false);
    const config = sim.displayConfigurations().at(-1);
    printWrapped('', `setDisplayMode(2, 2560, 1440): ok ${changed.ok}, completed with option ${config.option} ` +
      `(this process only) at ${config.changes[0].mode.refresh} Hz; bounds now ${hc.displayBounds(2).width} × ` +
      `${hc.displayBounds(2).height}`);
    const restored = hc.restoreDisplayMode(2);
    console.log(`restoreDisplayMode(2): ok ${restored.ok}; bounds back to ${hc.displayBounds(2).width} × ` +
      `${hc.displayBounds(2).height}`);

    // The host keeps its snapshots where a crash cannot lose them: here a file, written before
    // the displays go dark.
    const ids = hc.activeDisplayIds();
    const snapshots = ids.map((id) => hc.displayRecoverySnapshot(id));
    printTable(snapshots.map((s) => ({
      id: s.id, physical: s.physical ? 'yes' : 'no', supported: s.supported ? 'yes' : 'no',
      'device name': s.deviceName, uuid: s.uuid,
    })));
    const keepDir = fs.mkdtempSync(path.join(os.tmpdir(), 'panevo-recovery-'));
    const keepFile = path.join(keepDir, 'display-recovery.json');
    fs.writeFileSync(keepFile, JSON.stringify(snapshots.filter((s) => s.ok)), { mode: 0o600 });

    const off = hc.setPhysicalDisplaysEnabled(false, ids);
    printWrapped('', `setPhysicalDisplaysEnabled(false, [${ids}]): ok ${off.ok}, count ${off.count}; ` +
      `displays shown on the Mac: [${sim.shownDisplays()}]`);
    displayTable();

    // Later (or after a restart of the host): restore from what was kept.
    for (const target of JSON.parse(fs.readFileSync(keepFile, 'utf8'))) {
      const r = hc.restorePhysicalDisplayOutput(target);
      console.log(`restorePhysicalDisplayOutput(display ${target.id}): ok ${r.ok}, applied ${r.applied}, error ${r.error}`);
    }
    fs.rmSync(keepDir, { recursive: true, force: true });
    console.log(`displays shown on the Mac: [${sim.shownDisplays()}]`);
    console.log('The Mac\'s displays after the session:');
    displayTable();
  },
};
