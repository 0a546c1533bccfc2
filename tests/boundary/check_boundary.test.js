'use strict';
// scripts/check-boundary.sh: passes on this repository, and fails, naming file and line, for each
// way a deliverable can reach into the simulated Mac, planted in a small project of its own.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const repo = path.resolve(__dirname, '../..');
const script = path.join(repo, 'scripts/check-boundary.sh');

function check(root) {
  const r = spawnSync('bash', root ? [script, root] : [script], { encoding: 'utf8' });
  return { status: r.status, out: r.stdout + r.stderr };
}

function tempRoot(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'panevo-boundary-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function write(root, files) {
  for (const [rel, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    fs.writeFileSync(path.join(root, rel), text);
  }
}

// A stand-in in miniature: a public header, an internal header with an object's body and a
// helper namespace, the simulated Mac, and a control surface.
const miniPlatform = {
  'platform/include/CoreFoundation/CoreFoundation.h':
    'typedef const struct __CFDictionary* CFDictionaryRef;\nconst void* CFDictionaryGetValue(CFDictionaryRef d, const void* key);\n',
  'platform/include/Foundation/Foundation.h':
    'class NSError {\n public:\n  const char* localizedDescription() const;\n\n private:\n  const char* _description;\n};\n',
  'platform/CoreFoundation/CFInternal.h':
    'struct __CFDictionary {\n  const bool _cfKeys;\n  int _entries[4];\n};\nnamespace panevo::cf {\nconst char* StringText(const void* s);\n}\n',
  'platform/Network/SocketLoop.h': 'namespace panevo::network {\nvoid PostToSocketThread();\n}\n',
  'platform/sim/sim.h': 'namespace panevo::sim {\nstruct ObjectCounter {\n  long live;\n};\n}\n',
  'platform/control/registry.h': 'namespace panevo::control {}\n',
};

// Each planted file has its violation on line 3.
const planted = [
  ['a stand-in namespace', 'macos/broker/main.cc', 'panevo::sim::ObjectCounter counter;', 'panevo::sim'],
  ['a namespace alias', 'macos/broker/main.cc', 'namespace sim = panevo::sim;', 'panevo::sim'],
  ['a namespace found in the stand-in', 'electron/native/a/a.cc', 'void f() { panevo::network::PostToSocketThread(); }',
    'panevo::network'],
  ['an unqualified stand-in namespace', 'electron/native/a/a.cc', 'namespace panevo::a { auto t = cf::StringText(0); }',
    'cf::'],
  ['a stand-in field through a pointer', 'macos/sentinel/state.cc', 'bool k(CFDictionaryRef d) { return d->_cfKeys; }',
    '_cfKeys'],
  ['a stand-in field of an object', 'macos/broker/main.cc', 'const char* t(const NSError& e) { return e._description; }',
    '_description'],
  ['the simulated Mac', 'electron/native/a/a.h', '#include "sim/sim.h"', 'sim/sim.h'],
  ['the control surface', 'electron/native/a/a.cc', '#include "control/registry.h"', 'control/registry.h'],
  ['the old C library redirect', 'electron/native/a/a.cc', '#include "System/libSystem.h"', 'System/libSystem.h'],
  ['an internal header', 'electron/native/a/a.cc', '#  include <CoreFoundation/CFInternal.h>', 'CoreFoundation/CFInternal.h'],
  ['a path through platform/', 'electron/native/a/a.cc', '#include "../../../platform/include/CoreFoundation/CoreFoundation.h"',
    'platform/'],
  ['the internal view in a build file', 'electron/native/a/CMakeLists.txt',
    'target_link_libraries(a PRIVATE panevo_platform_internal)', 'panevo_platform_internal'],
  ['a stand-in folder in a build file', 'macos/broker/CMakeLists.txt',
    'target_include_directories(b PRIVATE ${CMAKE_SOURCE_DIR}/platform/sim)', 'platform/sim'],
  ['the control surface from a script', 'electron/native/a/index.js', "const sim = require('../../../platform/control');",
    'platform/control'],
];

for (const [what, file, line, named] of planted) {
  test(`fails on ${what}`, (t) => {
    const root = tempRoot(t);
    write(root, { ...miniPlatform, [file]: `// A deliverable.\n\n${line}\n` });
    const r = check(root);
    assert.equal(r.status, 1, r.out);
    const hits = r.out.split('\n').filter((l) => l.startsWith(`${file}:3: `));
    assert.equal(hits.length, 1, r.out);
    assert.ok(hits[0].includes(named), r.out);
  });
}

test('passes what only looks like the stand-in: own fields, strings, comments, public headers', (t) => {
  const root = tempRoot(t);
  write(root, {
    ...miniPlatform,
    'electron/native/a/a.cc': [
      '// Once read d->_cfKeys through panevo::cf::StringText and included "sim/sim.h".',
      '#include <pthread.h>',
      '#include "CoreFoundation/CoreFoundation.h"',
      '#include "Foundation/Foundation.h"',
      '/* panevo::runloop::RunPending */',
      'namespace panevo::hostcontrol {',
      'struct Tap {',
      '  int _entries = 0;',
      '  pthread_mutex_t _stateMutex;',
      '};',
      'const char* kService = "_panevo._tcp";',
      'const char* kNote = R"(panevo::sim and e._description)";',
      'int Count(Tap* t) { pthread_mutex_lock(&t->_stateMutex); return t->_entries; }',
      'const char* Text(const NSError& e) { return e.localizedDescription(); }',
      '}  // namespace panevo::hostcontrol',
      'namespace hc = panevo::hostcontrol;',
      '',
    ].join('\n'),
    'electron/native/a/CMakeLists.txt': '# not panevo_platform_internal\ntarget_link_libraries(a PRIVATE panevo_platform)\n',
    'electron/native/a/index.js': "// require('../../platform/control')\nmodule.exports = require('./build/a.node');\n",
  });
  const r = check(root);
  assert.equal(r.status, 0, r.out);
});

test('passes on this repository', () => {
  const r = check();
  assert.equal(r.status, 0, r.out);
  assert.match(r.out, /no violations/);
});

test("fails on a deliverable of this repository that reaches into the stand-in", (t) => {
  const root = tempRoot(t);
  for (const dir of ['platform', 'electron', 'macos']) fs.cpSync(path.join(repo, dir), path.join(root, dir), { recursive: true });
  const file = 'macos/session-sentinel/planted.cc';
  write(root, {
    [file]: [
      '#include "CoreFoundation/CFDictionary.h"',
      '#include "CoreGraphics/CGInternal.h"',
      'bool Locked(CFDictionaryRef d) { return d->_cfValues; }',
      'void Pump() { panevo::runloop::RunPending(nullptr); }',
      '',
    ].join('\n'),
  });
  const r = check(root);
  assert.equal(r.status, 1, r.out);
  const hits = r.out.split('\n').filter((l) => l.startsWith(`${file}:`));
  assert.deepEqual(hits.map((l) => l.split(':')[1]), ['2', '3', '4'], r.out);
});
