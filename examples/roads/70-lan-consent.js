'use strict';
// Road 7: the host asks for local-network permission and probes TCP endpoints (lan_consent).
const net = require('net');

const STATES = ['invalid', 'waiting', 'preparing', 'ready', 'failed', 'cancelled'];
const DOMAINS = ['', 'POSIX', 'DNS', 'TLS'];

const probe = (lc, host, port) => new Promise((resolve) => lc.probe(host, port, resolve));
const request = (lc) => new Promise((resolve) => lc.request(resolve));

module.exports = {
  title: 'Road 7: local network permission and TCP probes (lan_consent)',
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
        error: r.domain ? `${DOMAINS[r.domain]} ${r.code}` : '', path: `${r.pathStatus}/${r.pathReason}` });
    };
    await addProbe('the demo\'s own service', '127.0.0.1', port);
    await addProbe('the same by name', 'localhost', port);
    await addProbe('a closed port (refused, ends at the time-out)', '127.0.0.1', closedPort);
    // Count loopback as local network, as tests do, and deny it.
    sim.setLocalNetworkAddresses(['127.0.0.1/32']);
    sim.setLocalNetworkPermission('denied');
    await addProbe('the service, local network denied', '127.0.0.1', port);
    service.close();
    console.log('Probes (path = status/unsatisfied reason; reason 3 = local network denied):');
    printTable(rows);

    const answers = [];
    for (const [permission, note] of [['allowed', 'answered before'], ['denied', 'answered before']]) {
      sim.setLocalNetworkPermission(permission);
      const r = await request(lc);
      answers.push({ permission, prompt: note, allowed: r.allowed, code: r.code });
    }
    sim.setLocalNetworkPermission('undetermined');
    let r = await request(lc);
    answers.push({ permission: 'undetermined', prompt: 'left open (time-out)', allowed: r.allowed, code: r.code });
    sim.setLocalNetworkPermission('undetermined');
    const pending = request(lc);
    setTimeout(() => sim.setLocalNetworkPermission('allowed'), 200);
    r = await pending;
    answers.push({ permission: 'undetermined', prompt: 'user clicks Allow', allowed: r.allowed, code: r.code });
    console.log('\nPermission requests (code -65570: policy denied, -2: no answer within the time-out):');
    printTable(answers);
    const state = sim.localNetwork();
    console.log(`\nPrompts shown: ${state.promptsShown}; browsed for: ${[...new Set(sim.bonjourBrowses().map((b) => `${b.serviceType} in ${b.domain}`))].join(', ')}`);
    sim.setTimeScale(1);
  },
};
