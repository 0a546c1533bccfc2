'use strict';
// The camera extension as a child process of this test file's simulated Mac, and feeding
// processes of their own.
const { spawn } = require('child_process');
const path = require('path');
const readline = require('readline');
const sim = require('../helpers/sim');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits (bounded) until `fn()` is truthy and answers its value.
async function until(fn, { timeoutMs = 20000, what = 'condition' } = {}) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(10);
  }
}

// A feeder process (feeder.js) with a request function that answers its next JSON line; with
// `open`, its sink is opened and started before it is handed over.
async function startFeeder({ open = true } = {}) {
  const child = spawn(process.execPath, [path.join(__dirname, 'feeder.js')], {
    env: process.env,
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const answers = [];
  const waiters = [];
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const v = JSON.parse(line);
    if (waiters.length) waiters.shift()(v);
    else answers.push(v);
  });
  const next = (timeoutMs = 60000) => new Promise((resolve, reject) => {
    if (answers.length) return resolve(answers.shift());
    const timer = setTimeout(() => reject(new Error('feeder did not answer')), timeoutMs);
    waiters.push((v) => { clearTimeout(timer); resolve(v); });
  });
  const hello = await next();
  if (!hello.ready) throw new Error(`feeder: ${JSON.stringify(hello)}`);
  const exited = new Promise((r) => child.on('exit', (code) => r(code)));
  const feeder = {
    pid: child.pid,
    request(command, timeoutMs) {
      child.stdin.write(JSON.stringify(command) + '\n');
      return next(timeoutMs);
    },
    // Ends the feeder (closing its input; killed if it has not ended after 10 s). Safe to call
    // more than once.
    async close() {
      child.stdin.end();
      const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
      const code = await exited;
      clearTimeout(timer);
      return code;
    },
  };
  if (open) {
    const opened = await feeder.request({ cmd: 'open' });
    if (opened.error) {
      await feeder.close();
      throw new Error(`feeder: ${opened.error}`);
    }
    feeder.capacity = opened.capacity;
  }
  return feeder;
}

function openFds(pid) {
  return require('fs').readdirSync(`/proc/${pid}/fd`).length;
}

function surfaceMappings(pid) {
  return require('fs').readFileSync(`/proc/${pid}/maps`, 'utf8').split('\n').filter((l) => l.includes('panevo-surface')).length;
}

module.exports = { sim, sleep, until, startFeeder, openFds, surfaceMappings };
