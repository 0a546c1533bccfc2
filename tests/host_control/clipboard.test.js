'use strict';
// File lists through the general pasteboard: what another application copied, what the host
// writes, and clearing only what the host put there.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { sim, hc } = require('./fixture');

// Real files with awkward names, in the test's private runtime folder.
const dir = path.join(sim.runtimeDir(), 'files');
fs.mkdirSync(dir, { recursive: true });
const names = ['plain.txt', 'with space.txt', '100%.txt', '#hash', 'what?.txt', 'emoji 😀.txt',
  'cafe\u0301 combining', 'caf\u00e9 composed', 'dir with space'];
const files = names.map((n) => path.join(dir, n));
for (const f of files) {
  if (f.endsWith('dir with space')) fs.mkdirSync(f, { recursive: true });
  else fs.writeFileSync(f, 'x');
}

function clipboardError(message) {
  return (e) => e instanceof Error && e.code === 'CLIPBOARD_ERROR' && e.message === message;
}
const fileURL = (p) => `file://${p.split('/').map((s) => encodeURIComponent(s)).join('/')}`;

test('write then read gives back every path exactly, through percent-encoded file URLs', () => {
  sim.reset();
  const before = hc.clipboardChangeCount();
  assert.equal(hc.writeClipboardFiles(files), true);
  assert.ok(hc.clipboardChangeCount() > before);
  const board = sim.pasteboard();
  assert.equal(board.items.length, files.length);
  assert.equal(board.items[1]['public.file-url'], `file://${dir.replace(/ /g, '%20')}/with%20space.txt`);
  assert.match(board.items[2]['public.file-url'], /\/100%25\.txt$/);
  assert.match(board.items[3]['public.file-url'], /\/%23hash$/);
  assert.match(board.items[4]['public.file-url'], /\/what%3F\.txt$/);
  assert.match(board.items[5]['public.file-url'], /\/emoji%20%F0%9F%98%80\.txt$/);
  assert.match(board.items[6]['public.file-url'], /\/cafe%CC%81%20combining$/);
  assert.deepEqual(hc.readClipboardFiles(), files);
  // Through the file URLs alone (no file-names list), the same.
  sim.setPasteboard({ items: board.items, filenames: null });
  assert.deepEqual(hc.readClipboardFiles(), files);
});

test('a folder written with a trailing slash reads back without it, as file URLs give it', () => {
  sim.reset();
  const folder = files[files.length - 1];
  assert.equal(hc.writeClipboardFiles([`${folder}/`, '/']), true);
  assert.deepEqual(hc.readClipboardFiles(), [folder, '/']);
  assert.equal(hc.clearClipboardFiles([`${folder}/`, '/']), false);
  assert.equal(hc.clearClipboardFiles([folder, '/']), true);
});

test('reading what another application copied: file-names list, file URLs, nothing', () => {
  sim.reset();
  assert.deepEqual(hc.readClipboardFiles(), []);
  sim.setPasteboard({ filenames: ['/a', '/b c'] });
  assert.deepEqual(hc.readClipboardFiles(), ['/a', '/b c']);
  // An empty list falls back to the file URLs.
  sim.setPasteboard({ filenames: [], fileURLs: ['file:///x/y%20z'] });
  assert.deepEqual(hc.readClipboardFiles(), ['/x/y z']);
  sim.setPasteboard({ items: [{ 'public.utf8-plain-text': 'hello' }] });
  assert.deepEqual(hc.readClipboardFiles(), []);
});

test('reading a malformed pasteboard throws the clipboard errors and changes nothing', () => {
  const cases = [
    [{ filenames: '/not/an/array' }, 'Invalid clipboard filenames'],
    [{ filenames: { a: '/x' } }, 'Invalid clipboard filenames'],
    [{ filenames: 7 }, 'Invalid clipboard filenames'],
    [{ filenames: ['/ok', 5] }, 'Invalid clipboard file path'],
    [{ filenames: ['/ok', ['/nested']] }, 'Invalid clipboard file path'],
    [{ filenames: ['relative/path'] }, 'Invalid clipboard file path'],
    [{ filenames: [''] }, 'Invalid clipboard file path'],
    [{ filenames: ['/a\0b'] }, 'Invalid clipboard file path'],
    [{ filenames: ['/' + 'x'.repeat(32767)] }, 'Invalid clipboard file path'],
    [{ filenames: ['/' + '😀'.repeat(16384)] }, 'Invalid clipboard file path'],  // 32769 units
    [{ fileURLs: ['https://example.com/x'] }, 'Invalid clipboard file URL'],
    [{ fileURLs: ['file://'] }, 'Invalid clipboard file URL'],
    [{ fileURLs: ['file:///bad%FFutf8'] }, 'Invalid clipboard file URL'],
    [{ fileURLs: ['file:///with%00nul'] }, 'Invalid clipboard file path'],
    [{ filenames: Array.from({ length: 257 }, (_, i) => `/f${i}`) }, 'Too many clipboard files (maximum 256)'],
    [{ fileURLs: Array.from({ length: 257 }, (_, i) => `file:///f${i}`) }, 'Too many clipboard files (maximum 256)'],
  ];
  for (const [contents, message] of cases) {
    sim.reset();
    sim.setPasteboard(contents);
    const before = sim.pasteboard();
    assert.throws(() => hc.readClipboardFiles(), clipboardError(message), JSON.stringify(contents).slice(0, 80));
    assert.deepEqual(sim.pasteboard(), before);
  }
  // The longest path allowed, and 256 files, read fine.
  sim.setPasteboard({ filenames: ['/' + 'x'.repeat(32766)] });
  assert.equal(hc.readClipboardFiles()[0].length, 32767);
  sim.setPasteboard({ filenames: Array.from({ length: 256 }, (_, i) => `/f${i}`) });
  assert.equal(hc.readClipboardFiles().length, 256);
});

test('writing refuses bad arguments before touching the pasteboard', () => {
  sim.reset();
  hc.writeClipboardFiles([files[0]]);
  const before = sim.pasteboard();
  const many = Array.from({ length: 257 }, () => files[0]);
  const getter = [files[0]];
  Object.defineProperty(getter, 1, { get() { throw new Error('getter'); }, enumerable: true });
  const cases = [
    [[], 'Invalid clipboard files count'],
    [[[]], 'Invalid clipboard files count'],
    [[many], 'Invalid clipboard files count'],
    [['/a'], 'Invalid clipboard files count'],
    [[[files[0]], [files[1]]], 'Invalid clipboard files count'],
    [[{ length: 1, 0: files[0] }], 'Invalid clipboard files count'],
    [[[files[0], 5]], 'Invalid clipboard file path'],
    [[[files[0], '']], 'Invalid clipboard file path'],
    [[['/' + 'x'.repeat(131068)]], 'Invalid clipboard file path'],
    [[getter], 'Invalid clipboard file path'],
    [[[files[0], 'relative.txt']], 'Invalid or missing clipboard file path'],
    [[[path.join(dir, 'missing')]], 'Invalid or missing clipboard file path'],
    [[[files[0] + '\0']], 'Invalid or missing clipboard file path'],
    [[['/' + 'x'.repeat(32767)]], 'Invalid or missing clipboard file path'],
  ];
  for (const [args, message] of cases) {
    assert.throws(() => hc.writeClipboardFiles(...args), clipboardError(message), message);
    assert.deepEqual(sim.pasteboard(), before, message);
  }
  // 256 files are fine.
  assert.equal(hc.writeClipboardFiles(Array.from({ length: 256 }, (_, i) => files[i % files.length])), true);
  assert.equal(sim.pasteboard().items.length, 256);
});

test('platform failures while writing: allocation, URL, item, and the pasteboard refusing', () => {
  const cases = [
    ['calloc', 'Clipboard allocation failed', false],
    ['NSURLComponents.URL', 'Cannot encode clipboard file URL', false],
    ['NSPasteboardItem.setString', 'Cannot encode clipboard file URL', false],
    ['NSPasteboard.writeObjects', 'File clipboard write failed', true],
  ];
  for (const [op, message, cleared] of cases) {
    sim.reset();
    sim.setPasteboard({ filenames: ['/kept'] });
    const before = sim.pasteboard();
    sim.withFailure(op, 1, () => {
      assert.throws(() => hc.writeClipboardFiles([files[0], files[1]]), clipboardError(message), op);
    });
    if (cleared) {
      // The final write was refused after clearing: the pasteboard is empty, not half-written.
      assert.equal(sim.pasteboard().items.length, 0);
      assert.deepEqual(hc.readClipboardFiles(), []);
    } else {
      assert.deepEqual(sim.pasteboard(), before, op);
    }
  }
});

test('clear empties only the list the caller put there, in its order, unchanged since', () => {
  const two = [files[1], files[5]];
  const cases = [
    ['the same list', () => {}, two, true],
    ['the reversed list', () => {}, [...two].reverse(), false],
    ['a shorter list', () => {}, [two[0]], false],
    ['a longer list', () => {}, [...two, files[0]], false],
    ['after another application copied the same files', () => sim.setPasteboard({ filenames: two }), two, true],
    ['after another application copied other files', () => sim.setPasteboard({ filenames: ['/other'] }), two, false],
  ];
  for (const [what, between, list, cleared] of cases) {
    sim.reset();
    hc.writeClipboardFiles(two);
    between();
    const before = sim.pasteboard();
    assert.equal(hc.clearClipboardFiles(list), cleared, what);
    if (cleared) assert.deepEqual(hc.readClipboardFiles(), [], what);
    else assert.deepEqual(sim.pasteboard(), before, what);
  }
});

test('clear compares against a change count taken before reading', () => {
  sim.reset();
  const two = [files[1], files[5]];
  hc.writeClipboardFiles(two);
  // The caller's array reads its second element only during the comparison; by then another
  // application has copied the same files again, so the count moved although the lists match.
  const list = [two[0]];
  Object.defineProperty(list, 1, {
    enumerable: true,
    get() { sim.setPasteboard({ filenames: two }); return two[1]; },
  });
  assert.equal(hc.clearClipboardFiles(list), false);
  assert.deepEqual(hc.readClipboardFiles(), two);
});

test('clear: argument errors and pasteboard errors throw, and nothing is cleared', () => {
  sim.reset();
  hc.writeClipboardFiles([files[0]]);
  for (const args of [[], [[]], ['x'], [[files[0]], 1], [Array(257).fill(files[0])]]) {
    assert.throws(() => hc.clearClipboardFiles(...args), clipboardError('Invalid clipboard files count'));
  }
  sim.setPasteboard({ filenames: 'not a list' });
  assert.throws(() => hc.clearClipboardFiles(['/x']), clipboardError('Invalid clipboard filenames'));
  assert.deepEqual(sim.pasteboard().filenames, 'not a list');
});

test('clear from a worker thread throws first, whatever the arguments', async () => {
  sim.reset();
  hc.writeClipboardFiles([files[0]]);
  const script = `
    const { parentPort, workerData } = require('node:worker_threads');
    const hc = require(workerData.addon);
    const out = [];
    for (const args of [[[workerData.file]], [], ['bad'], [[1, 2, 3]]]) {
      try { hc.clearClipboardFiles(...args); out.push('returned'); } catch (e) { out.push(e.code + ': ' + e.message); }
    }
    out.push(JSON.stringify(hc.readClipboardFiles()));
    parentPort.postMessage(out);`;
  const worker = new Worker(script, { eval: true, workerData: { addon: sim.addonPath('host_control'), file: files[0] } });
  const out = await new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject); });
  await new Promise((resolve) => worker.once('exit', resolve));
  assert.deepEqual(out.slice(0, 4), Array(4).fill('CLIPBOARD_ERROR: Clipboard cleanup requires main thread'));
  assert.deepEqual(JSON.parse(out[4]), [files[0]]);  // reading works on a worker
  assert.deepEqual(hc.readClipboardFiles(), [files[0]]);
});

test('the clipboard functions release every platform object', () => {
  sim.reset();
  hc.writeClipboardFiles(files);
  const live = JSON.stringify(sim.liveObjects());
  hc.writeClipboardFiles(files);
  hc.readClipboardFiles();
  hc.clipboardChangeCount();
  assert.throws(() => hc.writeClipboardFiles([files[0], '/missing/x']));
  sim.setPasteboard({ fileURLs: files.map(fileURL), filenames: null });
  hc.readClipboardFiles();
  sim.setPasteboard({ fileURLs: ['https://x/'] });
  assert.throws(() => hc.readClipboardFiles());
  hc.writeClipboardFiles(files);
  hc.clearClipboardFiles(files);
  assert.equal(JSON.stringify(sim.liveObjects()), live);
});
