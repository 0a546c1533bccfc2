'use strict';
// The host asks for local-network permission and probes TCP endpoints (lan_consent).
const net = require('net');
const os = require('os');

const STATES = ['invalid', 'waiting', 'preparing', 'ready', 'failed', 'cancelled'];
const PATH_STATUS = { '-1': 'no path seen', 0: 'invalid', 1: 'satisfied', 2: 'unsatisfied', 3: 'satisfiable' };
const PATH_REASONS = { 3: 'local network denied' };
// Error numbers by name: POSIX errors as errno names, DNS errors as the DNS service names them.
const ERRNO_NAMES = Object.fromEntries(Object.entries(os.constants.errno).map(([name, n]) => [n, name]));
const DNS_ERRORS = { '-65554': 'NoSuchRecord', '-65568': 'Timeout', '-65570': 'PolicyDenied' };
const ERROR_NAMES = { 1: ERRNO_NAMES, 2: DNS_ERRORS };
const errorText = (domain, code) => (domain ? ERROR_NAMES[domain]?.[code] ?? `error ${code}` : '');
// An unusable path by its reason when one is given, else by its status.
const pathText = (status, reason) => PATH_REASONS[reason] ?? PATH_STATUS[status] ?? `status ${status}`;
const REQUEST_CODES = { 0: '', '-1': 'failed without an error', '-2': 'no answer in time', ...DNS_ERRORS };

const probe = (lc, host, port) => new Promise((resolve) => lc.probe(host, port, resolve));
const request = (lc) => new Promise((resolve) => lc.request(resolve));

module.exports = {
  title: 'local network permission and TCP probes (lan_consent)',
  async run({ sim, printTable, load }) {
    const lc = load('lan_consent');
    // The time-outs (3 s per probe, 8 s per request) run at a quarter of their length here.
    sim.setTimeScale(0.25);

    const service = net.createServer((socket) => socket.end());
    await new Promise((resolve) => service.listen(0, '127.0.0.1', resolve));
    const port = service.address().port;
    const closed = net.createServer();
    await new Promise((resolve) => closed.listen(0, '127.0.0.1', resolve));
    const closedPort = closed.address().port;
    await new Promise((resolve) => closed.close(resolve));

    const rows = [];
    const addProbe = async (what, host, p) => {
      const r = await probe(lc, host, p);
      rows.push({ probe: what, endpoint: `${host}:${p}`, connected: r.connected, state: STATES[r.state] ?? r.state,
        error: errorText(r.domain, r.code), path: pathText(r.pathStatus, r.pathReason) });
    };
    await addProbe('the demo\'s own service', '127.0.0.1', port);
    await addProbe('the same by name', 'localhost', port);
    await addProbe('a closed port (time-out)', '127.0.0.1', closedPort);
    // Count loopback as local network, as tests do, and deny it.
    sim.setLocalNetworkAddresses(['127.0.0.1/32']);
    sim.setLocalNetworkPermission('denied');
    await addProbe('the service, denied', '127.0.0.1', port);
    service.close();
    console.log('Probes (a refused peer waits until the time-out; a denial ends the probe at once):');
    printTable(rows);

    const answers = [];
    for (const [permission, note] of [['allowed', 'answered before'], ['denied', 'answered before']]) {
      sim.setLocalNetworkPermission(permission);
      const r = await request(lc);
      answers.push({ permission, prompt: note, allowed: r.allowed, code: r.code, meaning: REQUEST_CODES[r.code] });
    }
    sim.setLocalNetworkPermission('undetermined');
    let r = await request(lc);
    answers.push({ permission: 'undetermined', prompt: 'left open (time-out)', allowed: r.allowed, code: r.code,
      meaning: REQUEST_CODES[r.code] });
    sim.setLocalNetworkPermission('undetermined');
    const pending = request(lc);
    setTimeout(() => sim.setLocalNetworkPermission('allowed'), 200);
    r = await pending;
    answers.push({ permission: 'undetermined', prompt: 'user clicks Allow', allowed: r.allowed, code: r.code,
      meaning: REQUEST_CODES[r.code] });
    console.log('\nPermission requests:');
    printTable(answers);
    const state = sim.localNetwork();
    const browsed = [...new Set(sim.bonjourBrowses().map((b) => `${b.serviceType} in ${b.domain}`))];
    console.log(`\nPrompts shown: ${state.promptsShown}; browsed for: ${browsed.join(', ')}`);
    sim.setTimeScale(1);
  },
};
