'use strict';
// The window's layout with real text metrics, and its drawing: long texts wrap inside the
// 480-point width, and a drawing is a PNG of the window with the texts' pixels in their frames.
const sim = require('../helpers/sim');
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { startApp, stopAll, strings, shown, waitForStatus, tracePath } = require('./run');
const { readPng, pixelAt } = require('./png');

const S = strings(sim);
test.beforeEach(() => {
  sim.reset();
  fs.rmSync(tracePath(sim), { force: true });
});
test.afterEach(async () => {
  await stopAll();
  sim.reset();  // ends the extension processes the system started for the test
});

function assertInsideWidth(tree) {
  for (const item of sim.windowItems(tree)) {
    assert.ok(item.frame.x >= 0 && item.frame.x + item.frame.width <= 480, `${item.kind} ${JSON.stringify(item.frame)} within 480`);
    if (['image', 'text', 'button'].includes(item.kind)) {
      assert.ok(item.frame.x >= 24 && item.frame.x + item.frame.width <= 456, `${item.kind} inside the padding`);
    }
  }
}

test('a long status message wraps over several lines inside the 480-point width', async () => {
  const long = 'The system could not activate the extension because ' + 'the request was rejected by policy, '.repeat(8) +
    'and ' + 'x'.repeat(180) + ' ends it.';
  sim.setSystemExtensionPolicy({ answer: 'failed', error: long });
  const run = startApp(sim);
  const message = S['status.failed'].replace('%@', long);
  const tree = await waitForStatus(sim, run, message, [S['button.retry']]);
  const status = sim.windowItems(tree).find((i) => i.text === message);
  assert.ok(status.lines >= 5, `wrapped over ${status.lines} lines`);
  assert.ok(status.frame.height >= status.lines * 12, 'every line has its height (nothing truncated)');
  assert.ok(status.frame.width > 400 && status.frame.width <= 432, `as wide as the padded width allows, no wider: ${status.frame.width}`);
  assertInsideWidth(tree);
  // The items still follow each other 14 points apart: the text pushed the button down, not aside.
  const leaves = sim.windowItems(tree).find((i) => i.kind === 'vstack').children;
  for (let i = 1; i < leaves.length; i++) {
    assert.strictEqual(leaves[i].frame.y - (leaves[i - 1].frame.y + leaves[i - 1].frame.height), 14);
  }
  assert.strictEqual(tree.width, 480);
  assert.strictEqual(tree.height, 360);
});

test('a short status stays on one line and the explanation wraps to fit', async () => {
  sim.setSystemExtensionPolicy({ answer: 'completed' });
  const run = startApp(sim);
  const tree = await waitForStatus(sim, run, S['status.installed']);
  const [, title, explanation, status] = sim.windowItems(tree).filter((i) => i.kind === 'image' || i.kind === 'text');
  assert.strictEqual(title.lines, 1);
  assert.ok(explanation.lines >= 2 && explanation.frame.width <= 432);
  assert.strictEqual(status.lines, 1);
  assert.ok(status.frame.width < 432);
  assertInsideWidth(tree);
});

test('a drawing is a PNG of the window with the texts\' pixels inside their frames', async () => {
  sim.setSystemExtensionPolicy({ answer: 'needsApproval' });
  const run = startApp(sim);
  const tree = await waitForStatus(sim, run, S['status.needsApproval'], [S['button.openCameraSettings']]);
  const file = path.join(sim.runtimeDir(), 'window.png');
  const size = sim.drawWindow(run.pid, file);
  const png = readPng(fs.readFileSync(file));
  // The window: its content and a 28-point title bar, one pixel per point.
  assert.deepStrictEqual([png.width, png.height], [480, 360 + 28]);
  assert.deepStrictEqual(size, { width: 480, height: 388 });
  const background = pixelAt(png, 12, 28 + 340);
  assert.strictEqual(background[3], 255);
  const differs = (p) => Math.abs(p[0] - background[0]) + Math.abs(p[1] - background[1]) + Math.abs(p[2] - background[2]) > 60;
  const count = (x0, y0, x1, y1) => {
    let n = 0;
    for (let y = Math.floor(y0); y < Math.ceil(y1); y++) {
      for (let x = Math.floor(x0); x < Math.ceil(x1); x++) if (differs(pixelAt(png, x, y))) n++;
    }
    return n;
  };
  const leaves = sim.windowItems(tree).filter((i) => ['image', 'text', 'button'].includes(i.kind));
  assert.deepStrictEqual(shown(sim, tree).length, 5);
  for (const item of leaves) {
    const { x, y, width, height } = item.frame;
    const inside = count(x, 28 + y, x + width, 28 + y + height);
    assert.ok(inside > width * height * 0.02, `${item.kind} "${item.text}" drawn: ${inside} pixels in its frame`);
  }
  // Between the items and in the padding nothing is drawn.
  for (let i = 1; i < leaves.length; i++) {
    const above = leaves[i - 1].frame;
    assert.strictEqual(count(24, 28 + above.y + above.height + 2, 456, 28 + leaves[i].frame.y - 2), 0, `gap before item ${i}`);
  }
  // (clear of the rounded corners at the bottom)
  assert.strictEqual(count(2, 28 + 2, 22, 28 + 340), 0, 'left padding');
  assert.strictEqual(count(458, 28 + 2, 478, 28 + 340), 0, 'right padding');
  // A drawing at twice the scale for sharp pictures.
  const big = sim.drawWindow(run.pid, file, { scale: 2 });
  assert.deepStrictEqual(big, { width: 960, height: 776 });
  assert.deepStrictEqual([readPng(fs.readFileSync(file)).width, readPng(fs.readFileSync(file)).height], [960, 776]);
});

test('drawing answers errors for a process without a window and for a bad scale', () => {
  assert.throws(() => sim.drawWindow(process.pid, path.join(sim.runtimeDir(), 'x.png')), /has no window/);
  assert.throws(() => sim.drawWindow(0, 'x.png'), RangeError);
  assert.throws(() => sim.drawWindow(process.pid, ''), TypeError);
  assert.strictEqual(sim.windowTree(process.pid), null);
});
