'use strict';
// host_control injection, end to end from JavaScript (argument reading, event creation, fields,
// posting into the simulated Mac, release), beside an empty Node-API call in the same run.
const { sim, reference, rate, report } = require('./harness');

const hc = require(sim.addonPath('host_control'));
sim.reset();
sim.setClockManual(true);

const text100 = 'The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs. 0123456789!?'.slice(0, 100);
let x = 0;
const empty = rate(() => reference.empty());
const twoNumbers = rate(() => reference.twoNumbers(1, 2));
const move = rate(() => hc.mouseMoveAbs((x = (x + 1) % 1000), 500));
const keys = rate(() => { hc.keyDown(0); hc.keyUp(0); });
const typed = rate(() => hc.typeText(text100), 0.5, 100);

console.log('host_control injection (calls per second, best of 3 rounds of 0.5 s)');
report([
  { name: 'empty Node-API function (reference)', perSecond: empty },
  { name: 'Node-API function reading two numbers', perSecond: twoNumbers, reference: empty },
  { name: 'mouseMoveAbs(x, y)', perSecond: move, reference: empty },
  { name: 'keyDown + keyUp pair', perSecond: keys, reference: empty },
  { name: 'typeText, 100 characters (10 events)', perSecond: typed, reference: empty },
]);
