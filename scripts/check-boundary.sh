#!/usr/bin/env bash
# The boundary check: the deliverables (every file under electron/ and macos/) are written against
# the frameworks' public headers alone and never name the simulated Mac. The include view
# (platform/include) enforces most of this when they compile; this check catches the rest:
#
#   - a stand-in namespace: panevo::sim, panevo::cf, panevo::runloop ... (every namespace the
#     stand-in declares under platform/), qualified or not;
#   - a stand-in object's field: `->_x` or `._x` where _x is a field the stand-in declares or
#     reaches under platform/ (a deliverable's own fields of the same name are left alone);
#   - an include of sim/, control/, System/libSystem.h, any path through platform/, or any header
#     that exists under platform/<Area>/ but not in platform/include;
#   - a build file that gives a deliverable the stand-in's own view (panevo_platform_internal, a
#     platform/ directory other than platform/include);
#   - a script that loads something from platform/ (the control surface is for tests only).
#
# Comments and string literals are not code and are not read (except include paths).
#
# Usage: scripts/check-boundary.sh [root]   (root: the project, by default this repository)
# Prints each violation as file:line: what, and exits 1 when there is any.
set -euo pipefail
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
if [[ ! -d "$root/platform/include" ]]; then
  echo "check-boundary: $root has no platform/include" >&2
  exit 2
fi

exec node - "$root" <<'EOF'
'use strict';
const fs = require('fs');
const path = require('path');

const root = path.resolve(process.argv[2]);
const sourceExt = /\.(cc|cpp|cxx|c|h|hh|hpp|mm|m)$/;
const scriptExt = /\.(js|cjs|mjs|ts|cts|mts)$/;
const buildFile = /(^CMakeLists\.txt|\.cmake)$/;

function walk(dir, out = []) {
  let entries;
  try {
    entries = fs.readdirSync(dir, { withFileTypes: true });
  } catch {
    return out;
  }
  for (const e of entries) {
    if (e.name === 'node_modules' || e.name.startsWith('.')) continue;
    const p = path.join(dir, e.name);
    if (e.isDirectory()) walk(p, out);
    else if (e.isFile()) out.push(p);
  }
  return out;
}

// Blanks comments and, unless keepStrings, the insides of string and character literals, keeping
// every newline so that line numbers hold.
function strip(text, keepStrings) {
  let out = '';
  let i = 0;
  const n = text.length;
  const blank = (s) => s.replace(/[^\n]/g, ' ');
  while (i < n) {
    const c = text[i];
    const d = text[i + 1];
    if (c === '/' && d === '/') {
      let j = text.indexOf('\n', i);
      if (j < 0) j = n;
      out += blank(text.slice(i, j));
      i = j;
    } else if (c === '/' && d === '*') {
      let j = text.indexOf('*/', i + 2);
      j = j < 0 ? n : j + 2;
      out += blank(text.slice(i, j));
      i = j;
    } else if (c === '"' || c === "'" || c === '`') {
      // A raw string R"(...)" is read to its closing delimiter.
      const raw = c === '"' && /R$/.test(out) && !/\w$/.test(out.slice(0, -1));
      let j = i + 1;
      if (raw) {
        const open = text.indexOf('(', j);
        const delim = ')' + text.slice(j, open) + '"';
        const close = text.indexOf(delim, open);
        j = close < 0 ? n : close + delim.length;
      } else {
        while (j < n && text[j] !== c && text[j] !== '\n') j += text[j] === '\\' ? 2 : 1;
        j = Math.min(j + 1, n);
      }
      out += keepStrings ? text.slice(i, j) : c + blank(text.slice(i + 1, j - 1)) + (j - 1 > i ? text[j - 1] : '');
      i = j;
    } else {
      out += c;
      i += 1;
    }
  }
  return out;
}

const lineOf = (text, index) => text.slice(0, index).split('\n').length;
const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// ---- What the stand-in declares -------------------------------------------------------------
const platform = path.join(root, 'platform');
const publicDir = path.join(platform, 'include');
const platformFiles = walk(platform).filter((f) => !f.startsWith(publicDir + path.sep));
const publicHeaders = new Set(walk(publicDir).map((f) => path.relative(publicDir, f).split(path.sep).join('/')));
const internalHeaders = new Set(platformFiles.map((f) => path.relative(platform, f).split(path.sep).join('/')));

const standInNamespaces = new Set(['sim', 'cf', 'runloop', 'cg', 'appkit', 'webauth', 'notify', 'distnote']);
const standInFields = new Set();
// Members in declarations: `T _x;`, `T _x = v;`, `T _x{v};`, `T _x[n];`, `T _a, _b;`.
const fieldDeclaration = /(?:(?:\w|(?<!-)>|[*&])\s+|,\s*)(_[A-Za-z]\w*)\s*(?=[;{[,]|=(?!=))/g;
const fieldAccess = /(?:->|\.)\s*(_[A-Za-z]\w*)\b/g;
for (const f of platformFiles.concat(walk(publicDir))) {
  if (!sourceExt.test(f)) continue;
  const code = strip(fs.readFileSync(f, 'utf8'), false);
  for (const m of code.matchAll(/\bnamespace\s+panevo\s*::\s*(\w+)/g)) standInNamespaces.add(m[1]);
  for (const m of code.matchAll(/\bnamespace\s+panevo\s*\{\s*namespace\s+(\w+)/g)) standInNamespaces.add(m[1]);
  for (const m of code.matchAll(fieldDeclaration)) standInFields.add(m[1]);
  for (const m of code.matchAll(fieldAccess)) standInFields.add(m[1]);
}

// ---- The deliverables ---------------------------------------------------------------------------
const deliverableFiles = ['electron', 'macos'].flatMap((d) => walk(path.join(root, d))).sort();
const ownFields = new Set();
const ownNamespaces = new Set();
const codeOf = new Map();
for (const f of deliverableFiles) {
  if (!sourceExt.test(f)) continue;
  const code = strip(fs.readFileSync(f, 'utf8'), false);
  codeOf.set(f, code);
  for (const m of code.matchAll(fieldDeclaration)) ownFields.add(m[1]);
  for (const m of code.matchAll(/\bnamespace\s+([\w:]+)/g)) {
    for (const part of m[1].split('::')) if (part !== 'panevo') ownNamespaces.add(part);
  }
}
for (const name of ownFields) standInFields.delete(name);

const violations = [];
const report = (file, line, what) => violations.push({ file: path.relative(root, file), line, what });

const names = [...standInNamespaces].map(escape).join('|');
const qualified = new RegExp(`\\bpanevo\\s*::\\s*(${names})\\b`, 'g');
const unqualifiedNames = [...standInNamespaces].filter((n) => !ownNamespaces.has(n)).map(escape).join('|');
const unqualified = unqualifiedNames ? new RegExp(`(?<![\\w:]\\s*)\\b(${unqualifiedNames})\\s*::`, 'g') : null;
const includeLine = /^[ \t]*#[ \t]*(?:include|import)[ \t]*[<"]([^>"\n]+)[>"]/gm;

function badInclude(p) {
  const rel = p.replace(/^(\.\/)+/, '');
  if (/(^|\/)platform\//.test(rel)) return 'an include through platform/';
  if (/^(sim|control)\//.test(rel)) return `an include of the simulated Mac (${rel})`;
  if (rel === 'System/libSystem.h') return 'an include of System/libSystem.h (call the C functions with the system headers)';
  if (internalHeaders.has(rel) && !publicHeaders.has(rel)) return `an include of the stand-in's own header ${rel}`;
  return null;
}

for (const f of deliverableFiles) {
  const text = fs.readFileSync(f, 'utf8');
  const base = path.basename(f);
  if (sourceExt.test(f)) {
    const code = codeOf.get(f);
    for (const m of code.matchAll(qualified)) report(f, lineOf(code, m.index), `names the simulated Mac: panevo::${m[1]}`);
    if (unqualified) {
      for (const m of code.matchAll(unqualified)) report(f, lineOf(code, m.index), `names the simulated Mac: ${m[1]}::`);
    }
    for (const m of code.matchAll(fieldAccess)) {
      if (standInFields.has(m[1])) report(f, lineOf(code, m.index), `reaches into a stand-in object's field ${m[1]}`);
    }
    const directives = strip(text, true);
    for (const m of directives.matchAll(includeLine)) {
      const why = badInclude(m[1]);
      if (why) report(f, lineOf(directives, m.index), why);
    }
  } else if (buildFile.test(base)) {
    const code = text.replace(/#[^\n]*/g, (c) => c.replace(/[^\n]/g, ' '));
    for (const m of code.matchAll(/\bpanevo_platform_internal\b|\bPANEVO_PLATFORM_SEAMS_LINKED_IN\b/g))
      report(f, lineOf(code, m.index), `gives a deliverable the stand-in's own view (${m[0]})`);
    for (const m of code.matchAll(/platform\/(?!include\b)[\w./-]*/g))
      report(f, lineOf(code, m.index), `names the stand-in's own folder ${m[0]}`);
  } else if (scriptExt.test(base)) {
    const code = strip(text, true);
    for (const m of code.matchAll(/\b(?:require\s*\(|import\s*\(|from)\s*['"`]([^'"`]*)['"`]/g)) {
      if (/(^|\/)platform(\/|$)/.test(m[1])) report(f, lineOf(code, m.index), `loads ${m[1]} (the control surface is for tests)`);
    }
  }
}

if (violations.length) {
  violations.sort((a, b) => (a.file < b.file ? -1 : a.file > b.file ? 1 : a.line - b.line));
  for (const v of violations) console.log(`${v.file}:${v.line}: ${v.what}`);
  console.log(`boundary check: ${violations.length} violation(s): deliverables must not name the simulated Mac`);
  process.exit(1);
}
console.log(`boundary check: ${deliverableFiles.length} files under electron/ and macos/, no violations`);
EOF
