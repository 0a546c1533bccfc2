// A node:test reporter that writes one line per failed test, "<file>: <suite> > <test>", for the
// summary at the end of scripts/test.sh. A suite that failed only because a test inside it did is
// not listed again; a file that failed outside any test (a crash, an exit) is listed by its path.
import path from 'node:path';

export default async function* failedTests(source) {
  const open = new Map(); // file -> names of the tests being run, by nesting level
  for await (const { type, data } of source) {
    if (type !== 'test:start' && type !== 'test:fail') continue;
    const file = data.file ? path.relative(process.cwd(), data.file) : '';
    const names = open.get(file) || [];
    open.set(file, names);
    names.length = data.nesting;
    if (type === 'test:start') {
      names.push(data.name);
      continue;
    }
    const error = data.details?.error || {};
    if (error.failureType === 'subtestsFailed') continue;
    if (data.file && path.resolve(data.name) === path.resolve(data.file)) {
      const how = error.signal ? `killed by ${error.signal}` : error.exitCode ? `exit status ${error.exitCode}` : 'failed';
      yield `${file}: the file itself (${how})\n`;
    } else {
      yield `${file ? `${file}: ` : ''}${[...names, data.name].join(' > ')}\n`;
    }
  }
}
