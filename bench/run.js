'use strict';
// `npm run bench`: runs every benchmark in bench/ (*.bench.js) in its own process, one after
// another, and the C++ benchmarks built as bench_* beside the add-ons. Each prints its figures
// beside its reference, measured in the same run, as Markdown that goes into the README as it is.
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');

const outDir = require('../electron/native/common/load_addon').outputDir();
const only = process.argv[2];
let failed = false;
const run = (cmd, args) => {
  const r = spawnSync(cmd, args, { stdio: 'inherit' });
  if (r.status !== 0) failed = true;
};
for (const file of fs.readdirSync(__dirname).filter((f) => f.endsWith('.bench.js')).sort()) {
  if (only && !file.includes(only)) continue;
  console.log(`\n#### \`bench/${file}\`\n`);
  run(process.execPath, [path.join(__dirname, file)]);
}
if (fs.existsSync(outDir)) {
  for (const file of fs.readdirSync(outDir).filter((f) => f.startsWith('bench_')).sort()) {
    if (only && !file.includes(only)) continue;
    console.log(`\n## ${file}`);
    run(path.join(outDir, file), []);
  }
}
process.exit(failed ? 1 : 0);
