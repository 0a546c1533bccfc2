'use strict';
// Loopback endpoints for the probe tests, and a probe wrapper that counts callback calls.
const { spawn } = require('child_process');
const fs = require('fs');
const net = require('net');
const path = require('path');

const LOOPBACK = '127.0.0.1';

function listen(server, options) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(options, () => resolve(server.address().port));
  });
}

// A loopback server that accepts every connection and holds it until closed.
async function listeningServer(host = LOOPBACK) {
  const sockets = new Set();
  const server = net.createServer((s) => {
    sockets.add(s);
    s.on('error', () => {});
    s.on('close', () => sockets.delete(s));
  });
  const port = await listen(server, { port: 0, host, backlog: 1024 });
  return {
    port,
    accepted: () => sockets.size,
    // Closes the accepted connections and waits (bounded) until they are gone.
    async dropConnections() {
      for (const s of sockets) s.destroy();
      for (let i = 0; i < 100 && sockets.size; i++) await new Promise((r) => setTimeout(r, 10));
    },
    close: () => new Promise((resolve) => {
      for (const s of sockets) s.destroy();
      server.close(() => resolve());
    }),
  };
}

// A loopback port nothing listens on.
async function closedPort() {
  const server = net.createServer();
  const port = await listen(server, { port: 0, host: LOOPBACK });
  await new Promise((resolve) => server.close(resolve));
  return port;
}

function connectsWithin(port, ms) {
  return new Promise((resolve) => {
    const socket = net.connect(port, LOOPBACK);
    socket.on('error', () => {});
    const timer = setTimeout(() => resolve({ socket, connected: false }), ms);
    socket.once('connect', () => {
      clearTimeout(timer);
      resolve({ socket, connected: true });
    });
  });
}

// A loopback port whose listener never accepts and whose queue is full, so that a connection
// to it neither succeeds nor is refused. The listener is a child process that blocks its own
// event loop; the queue is filled with connections from here until one stays pending.
async function stalledPort() {
  const script = `
    const net = require('net');
    const server = net.createServer();
    server.listen({ port: 0, host: '${LOOPBACK}', backlog: 1 }, () => {
      require('fs').writeSync(1, server.address().port + '\\n');
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 120000);
    });`;
  const child = spawn(process.execPath, ['-e', script], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(Number(text.trim()));
    });
    child.once('exit', () => reject(new Error('stalled listener ended early')));
  }).catch((err) => {
    child.kill('SIGKILL');
    throw err;
  });
  const fillers = [];
  let pending = false;
  for (let i = 0; i < 16 && !pending; i++) {
    const { socket, connected } = await connectsWithin(port, 300);
    fillers.push(socket);
    pending = !connected;
  }
  const close = () => {
    for (const s of fillers) s.destroy();
    child.kill('SIGKILL');
  };
  if (!pending) {
    close();
    throw new Error('could not fill the listener queue');
  }
  return { port, close };
}

// Calls probe and answers {calls, first}: `calls` collects every callback call (with its
// receiver and arguments); `first` resolves with the first result and the milliseconds it took.
function probeCalls(lc, host, port) {
  const calls = [];
  const started = process.hrtime.bigint();
  let resolveFirst;
  const first = new Promise((resolve) => { resolveFirst = resolve; });
  lc.probe(host, port, function callback(...args) {
    calls.push({ self: this, args });
    if (calls.length === 1) resolveFirst({ result: args[0], ms: Number(process.hrtime.bigint() - started) / 1e6 });
  });
  return { calls, first };
}

function requestCalls(lc) {
  const calls = [];
  const started = process.hrtime.bigint();
  let resolveFirst;
  const first = new Promise((resolve) => { resolveFirst = resolve; });
  lc.request(function callback(...args) {
    calls.push({ self: this, args });
    if (calls.length === 1) resolveFirst({ result: args[0], ms: Number(process.hrtime.bigint() - started) / 1e6 });
  });
  return { calls, first };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The process's open descriptors, as "fd -> what it refers to" (sockets by inode).
function openFds() {
  const fds = new Map();
  for (const fd of fs.readdirSync('/proc/self/fd')) {
    try {
      fds.set(fd, fs.readlinkSync(`/proc/self/fd/${fd}`));
    } catch {
      // the descriptor readdir itself used, gone by now
    }
  }
  return fds;
}

// Descriptors open in `after` that were not open in `before`.
function newFds(before, after) {
  return [...after].filter(([fd, target]) => before.get(fd) !== target).map(([fd, target]) => `${fd} ${target}`);
}

// Live Network objects of the stand-in (nw_connection, nw_browser, ...), waiting a bounded
// time for the ones still held by pending time-outs to go.
async function liveNetworkObjects(sim, waitMs = 3000) {
  const deadline = Date.now() + waitMs;
  for (;;) {
    const live = Object.fromEntries(Object.entries(sim.liveObjects()).filter(([k]) => k.startsWith('nw_')));
    if (Object.keys(live).length === 0 || Date.now() > deadline) return live;
    await sleep(20);
  }
}

// Runs `script` in a child Node.js process (the control surface as `sim`, and unless `loadAddon`
// is false the add-on as `lc`, loaded by the child's main thread); answers its exit and output. A
// child that does not end on its own is killed after `killAfterMs`: a bound for a hang only, wide
// enough for a Node.js start under AddressSanitizer on a busy machine (tens of seconds).
function runChild(script, env = {}, { loadAddon = true, killAfterMs = 90000 } = {}) {
  const control = path.resolve(__dirname, '../../platform/control');
  const prelude = `const sim = require(${JSON.stringify(control)});
    ${loadAddon ? "const lc = require(sim.addonPath('lan_consent'));" : ''}`;
  return new Promise((resolve) => {
    const child = spawn(process.execPath, ['-e', prelude + script], {
      env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => child.kill('SIGKILL'), killAfterMs);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout, stderr });
    });
  });
}

module.exports = {
  runChild,
  LOOPBACK, listeningServer, closedPort, stalledPort, probeCalls, requestCalls, sleep, openFds, newFds, liveNetworkObjects,
};
