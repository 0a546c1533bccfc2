'use strict';
// The device mirror on a simulated Mac of its own: the add-on, phones plugged through the
// control surface, and recorders for events, device changes and frames.
const sim = require('../helpers/sim');

const mirror = sim.loadAddon('device_mirror');

// A small phone screen, so that encoding stays cheap on a loaded machine.
const SMALL = { width: 160, height: 120, fps: 30 };

function plug(uniqueID, spec = {}) {
  const ok = sim.plugPhone({ uniqueID, name: `Phone ${uniqueID}`, modelID: 'iPhone15,2', ...SMALL, ...spec });
  if (!ok) throw new Error(`could not plug ${uniqueID}`);
}

// Registers recorders on all three channels (replacing earlier ones).
function record() {
  const r = { events: [], devices: [], frames: [] };
  mirror.onEvent((text) => r.events.push(JSON.parse(text)));
  mirror.onDevicesChanged((text) => r.devices.push(JSON.parse(text)));
  mirror.onFrame((buffer, info) => r.frames.push({ buffer, info }));
  r.names = () => r.events.map((e) => e.event);
  r.of = (name) => r.events.filter((e) => e.event === name);
  return r;
}

// Resolves once `predicate()` holds; rejects after `timeoutMs` with `what`.
async function waitFor(predicate, what, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = predicate();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 5));
  }
}

// Lets queued deliveries reach JavaScript.
const settle = (ms = 50) => new Promise((r) => setTimeout(r, ms));

// A clean world and a stopped mirror with no callbacks, between tests.
async function fresh() {
  mirror.stop();
  mirror.onEvent(null);
  mirror.onFrame(null);
  mirror.onDevicesChanged(null);
  mirror.setAudioOutput();
  await settle(20);
  sim.reset();
}

module.exports = { sim, mirror, plug, record, waitFor, settle, fresh, SMALL };
