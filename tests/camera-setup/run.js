'use strict';
// Runs PanevoCamera as a child process of the simulated Mac and reads its window, trace and
// requests from outside, through the control surface.
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');

const EXTENSION_ID = 'com.quorvane.panevo.camera.extension';
const SUBSYSTEM = 'com.quorvane.panevo.camera';
const SETTINGS_URL = 'x-apple.systempreferences:com.apple.ExtensionsPreferences?ExtensionItems';
const TRACE_NAME = 'panevo-camera-helper.log';

const live = new Set();

function startApp(sim) {
  const child = spawn(sim.programPath('PanevoCamera'), [], { stdio: ['ignore', 'pipe', 'pipe'] });
  live.add(child);
  const run = { child, pid: child.pid, stdout: '', stderr: '' };
  child.stdout.on('data', (d) => { run.stdout += d; });
  child.stderr.on('data', (d) => { run.stderr += d; });
  run.exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      live.delete(child);
      resolve({ code, signal });
    });
    // A program that could not be started (a loaded machine out of processes) fails the test
    // that waits for it instead of ending the whole file.
    child.on('error', (error) => {
      live.delete(child);
      run.startError = error;
      resolve({ code: null, signal: null, error });
    });
  });
  // Resolves with the exit once the app has ended by itself; rejects (and ends it) after limitMs.
  run.finish = async (limitMs = 15000) => {
    let timer;
    const limit = new Promise((_, reject) => {
      timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('PanevoCamera did not end in time')); }, limitMs);
    });
    try {
      return await Promise.race([run.exited, limit]);
    } finally {
      clearTimeout(timer);
    }
  };
  run.stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    return run.exited;
  };
  return run;
}

// Ends the apps a test left running.
async function stopAll() {
  const waits = [...live].map((child) => {
    const done = new Promise((r) => child.once('exit', r));
    child.kill('SIGKILL');
    return done;
  });
  await Promise.all(waits);
}

// The English texts the app ships, by key, read from its string table.
function strings(sim) {
  const file = path.join(sim.outputDir(), 'PanevoCamera.resources', 'en.lproj', 'Localizable.strings');
  const text = fs.readFileSync(file, 'utf8');
  const table = {};
  const unquote = (s) => s.replace(/\\(["\\])/g, '$1').replace(/\\n/g, '\n');
  for (const m of text.matchAll(/"((?:[^"\\]|\\.)*)"\s*=\s*"((?:[^"\\]|\\.)*)"\s*;/g)) table[unquote(m[1])] = unquote(m[2]);
  return table;
}

// The shown leaves of a window (symbol, texts, buttons) as [kind, text] pairs, top to bottom.
function shown(sim, tree) {
  return sim.windowItems(tree).filter((i) => ['image', 'text', 'button'].includes(i.kind)).map((i) => [i.kind, i.text]);
}

function buttons(sim, tree) {
  return sim.windowItems(tree).filter((i) => i.button).map((i) => ({ text: i.text, defaultAction: i.defaultAction }));
}

// Waits until the status text (the fourth shown item) is `text` and, when given, the buttons are
// `buttonTexts`.
function waitForStatus(sim, run, text, buttonTexts) {
  return sim.waitForWindow(run.pid, (t) => {
    const items = shown(sim, t);
    return items.length >= 4 && items[3][1] === text &&
      (!buttonTexts || JSON.stringify(buttons(sim, t).map((b) => b.text)) === JSON.stringify(buttonTexts));
  });
}

function tracePath(sim) {
  return path.join(sim.temporaryDirectory(), TRACE_NAME);
}

function traceLines(sim) {
  try {
    return fs.readFileSync(tracePath(sim), 'utf8').split('\n').filter((l) => l !== '');
  } catch (e) {
    if (e.code === 'ENOENT') return [];
    throw e;
  }
}

// The trace messages without their time stamps.
function traceMessages(sim) {
  return traceLines(sim).map((l) => l.replace(/^\S+ /, ''));
}

function requestsOf(sim, pid) {
  return sim.systemExtensions().requests.filter((r) => r.pid === pid);
}

async function waitFor(check, what, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

module.exports = {
  EXTENSION_ID, SUBSYSTEM, SETTINGS_URL, TRACE_NAME,
  startApp, stopAll, strings, shown, buttons, waitForStatus, tracePath, traceLines, traceMessages, requestsOf, waitFor,
};
