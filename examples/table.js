'use strict';
// Printing for the demo, never wider than WIDTH columns: aligned tables whose widest columns wrap
// their text when the table would be wider, and long lines wrapped under an indent.
const WIDTH = 100;
const GAP = 2;

// Splits text into lines of at most `width` characters, at spaces where it can.
function wrap(text, width) {
  const lines = [];
  let rest = text;
  while (rest.length > width) {
    let cut = rest.lastIndexOf(' ', width);
    if (cut <= 0) cut = width;
    lines.push(rest.slice(0, cut).trimEnd());
    rest = rest.slice(cut).trimStart();
  }
  lines.push(rest);
  return lines;
}

// Prints `label` and then `text`, continuing on indented lines where it does not fit.
function printWrapped(label, text, indent = '    ') {
  const [first, ...more] = wrap(`${label}${text}`, WIDTH);
  console.log(first);
  for (const line of more.flatMap((l) => wrap(l, WIDTH - indent.length))) console.log(indent + line);
}

// Prints rows of objects as a table; `columns` picks and orders them (default: every key).
function printTable(rows, columns) {
  const cols = columns || [...new Set(rows.flatMap((r) => Object.keys(r)))];
  const text = (v) => (v === undefined || v === null ? '' : typeof v === 'object' ? JSON.stringify(v) : String(v));
  const widths = cols.map((c) => Math.max(c.length, ...rows.map((r) => text(r[c]).length)));
  const total = () => widths.reduce((sum, w) => sum + w, 0) + GAP * (cols.length - 1);
  // Narrow the widest column, one character at a time, until the table fits.
  while (total() > WIDTH) {
    const widest = widths.indexOf(Math.max(...widths));
    if (widths[widest] <= 8) break;
    widths[widest] -= 1;
  }
  const print = (cells) => {
    const wrapped = cells.map((cell, i) => wrap(cell, widths[i]));
    const height = Math.max(...wrapped.map((lines) => lines.length));
    for (let line = 0; line < height; line++) {
      console.log(wrapped.map((lines, i) => (lines[line] || '').padEnd(widths[i])).join(' '.repeat(GAP)).trimEnd());
    }
  };
  print(cols);
  print(widths.map((w) => '-'.repeat(w)));
  for (const r of rows) print(cols.map((c) => text(r[c])));
}

module.exports = { WIDTH, printTable, printWrapped, wrap };
