'use strict';
// Shared by the peripheral_link suites: the add-on loaded as the host loads it, its events
// collected as parsed objects (and as the exact texts), and waits bounded by a deadline that
// hold on a loaded machine: each wait ends as soon as what it waits for has happened.
const sim = require('../helpers/sim');

const pl = sim.loadAddon('peripheral_link');
const TABLET = 'f0-99-b6-42-17-a3';

const texts = [];
function record(text) {
  texts.push(text);
}
pl.onEvent(record);

// Every event since the last clear, parsed.
function events() {
  return texts.map((t) => JSON.parse(t));
}
function clear() {
  texts.length = 0;
}

const turn = () => new Promise((resolve) => setImmediate(resolve));

// Lets the event loop turn until `predicate()` holds; throws after `ms`.
async function waitFor(predicate, what = 'condition', ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    if (predicate()) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}; events: ${texts.join(' ')}`);
    await turn();
    if (Date.now() > end - ms + 50) await new Promise((r) => setTimeout(r, 2));
  }
}

// Waits until an event of `type` (and matching `fields`) has arrived; answers it.
async function waitForEvent(type, fields = {}, ms) {
  const match = (e) => e.type === type && Object.entries(fields).every(([k, v]) => e[k] === v);
  await waitFor(() => events().some(match), `event ${type} ${JSON.stringify(fields)}`, ms);
  return events().find(match);
}

// Stops the link (waiting for its closing event) and resets the world; no events left over.
async function fresh() {
  clear();
  pl.onEvent(record);
  pl.stop();
  await waitForEvent('advertising', { stopped: true });
  // Closures the teardown started are reported on the main run loop: let them arrive first.
  await waitFor(() => sim.l2capChannels().every((c) => !c.open), 'channels closed');
  await settle();
  sim.reset();
  await settle();
  clear();
}

// Everything already queued on the main run loop has run and its events have arrived.
const settle = () => sim.mainLoopIdle();

// Starts the link and waits until it listens.
async function started(name) {
  pl.start(name);
  await waitForEvent('advertising', { ok: true });
}

// A host device connects (control, then interrupt) and the Mac has taken both channels.
async function hostConnected(address = TABLET) {
  const ids = sim.hostConnect(address);
  await waitForEvent('subscribed');
  return ids;
}

module.exports = { sim, pl, TABLET, texts, events, clear, waitFor, waitForEvent, fresh, settle, started, hostConnected, record };
