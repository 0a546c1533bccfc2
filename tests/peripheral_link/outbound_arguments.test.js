'use strict';
// The outbound, pairing, inquiry, list, forget, diagnostics and settings exports with every
// hostile argument: none crashes, and only connect and forget throw, with their fixed texts.
const test = require('node:test');
const assert = require('node:assert/strict');
const { sim, pl, waitFor, fresh, settle } = require('./fixture');
const { hostileArgLists, label } = require('../helpers/hostile');

const THROWS = {
  connect: 'connect(address) needs a Bluetooth address',
  forget: 'forget(address) needs a Bluetooth address',
};
const RESULTS = {
  disconnect: (r) => r === true,
  confirmPairing: (r) => r === true,
  isConnecting: (r) => typeof r === 'boolean',
  startInquiry: (r) => r === true,
  stopInquiry: (r) => r === true,
  listDevices: (r) => Array.isArray(r),
  isSupported: (r) => typeof r === 'boolean',
  classOfDevice: (r) => Number.isInteger(r) && r >= 0,
  diagnostics: (r) => typeof r === 'object' && Array.isArray(r.attributes),
  getDiscoverable: (r) => typeof r === 'boolean' || r === null,
  setDiscoverable: (r) => typeof r === 'boolean',
  getConnectable: (r) => typeof r === 'boolean' || r === null,
  setConnectable: (r) => typeof r === 'boolean',
  connect: (r) => r === true,
  forget: (r) => r.ok === true && r.pending === true,
};

test('no outbound export crashes or throws beyond its fixed text, for any argument', async () => {
  await fresh();
  sim.setTimeScale(0.002);
  for (const args of hostileArgLists(2)) {
    for (const [name, ok] of Object.entries(RESULTS)) {
      let result;
      try {
        result = pl[name](...args);
      } catch (e) {
        assert.ok(THROWS[name], `${name}(${label(args)}) threw ${e.message}`);
        assert.equal(e.message, THROWS[name], `${name}(${label(args)})`);
        assert.equal(e.code, undefined);
        continue;
      }
      assert.ok(ok(result), `${name}(${label(args)}) answered ${label([result])}`);
    }
  }
  pl.stopInquiry();
  pl.disconnect();
  await waitFor(() => !pl.isConnecting(), 'the procedure to end', 30000);
  await settle();
});
