'use strict';
// Runs signin-broker as a child process the way the host does: every byte of its streams
// collected, a bounded wait for its end.
const { spawn } = require('child_process');

const live = new Set();

function startBroker(sim, args) {
  const child = spawn(sim.programPath('signin-broker'), args, { stdio: ['ignore', 'pipe', 'pipe'] });
  live.add(child);
  child.on('exit', () => live.delete(child));
  const run = { child, stdout: Buffer.alloc(0), stderr: Buffer.alloc(0) };
  child.stdout.on('data', (d) => { run.stdout = Buffer.concat([run.stdout, d]); });
  child.stderr.on('data', (d) => { run.stderr = Buffer.concat([run.stderr, d]); });
  const exited = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));
  run.finish = async (limitMs = 30000) => {
    let timer;
    const limit = new Promise((_, reject) => {
      timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('signin-broker did not end in time')); }, limitMs);
    });
    try {
      const end = await Promise.race([exited, limit]);
      return { ...end, stdout: run.stdout.toString(), stderr: run.stderr.toString() };
    } finally {
      clearTimeout(timer);
    }
  };
  return run;
}

// Ends the programs a failed test left behind.
function killLeftovers() {
  for (const child of live) child.kill('SIGKILL');
}

module.exports = { startBroker, killLeftovers };
