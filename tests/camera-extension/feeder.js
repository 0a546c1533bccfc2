'use strict';
// A feeding process of its own for the cross-process tests: it opens the camera's sink through the
// control surface (in this process, with the simulated Mac of PANEVO_SIM_DIR it inherits) and
// takes one JSON command a line on standard input, answering one JSON line each:
//   {"cmd":"open"}                    open and start the sink -> {capacity} or {error}
//   {"cmd":"pattern","seed":n}        enqueue one test-pattern frame  -> {status, surfaceID, inode}
//   {"cmd":"burst","count":n,"fps":f} enqueue n flat frames at f per second (waiting for room) -> {sent, lastNs}
//   {"cmd":"status"}                  -> {count, capacity}
//   {"cmd":"linkStats"}               -> this process's stream links (scheduled outputs ...)
//   {"cmd":"slowReader"}              open a reader of the video stream that never takes a frame
//   {"cmd":"readerStats"}             -> {frames, queueCount} of that reader
//   {"cmd":"closeReader"}             close it
// It ends when its standard input ends.
const readline = require('readline');
const sim = require('../../platform/control');

const { pattern } = require('./pattern');

let sink;
let reader;
process.stdout.write(JSON.stringify({ ready: true, pid: process.pid }) + '\n');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const lines = readline.createInterface({ input: process.stdin });
let chain = Promise.resolve();
lines.on('line', (line) => {
  chain = chain.then(async () => {
    const c = JSON.parse(line);
    let answer;
    if (c.cmd === 'open') {
      try {
        sink = sim.cameraOpenSink();
        answer = { capacity: sink.capacity };
      } catch (err) {
        answer = { error: String(err.message) };
      }
    } else if (c.cmd === 'pattern') {
      const { luma, chroma } = pattern(c.seed);
      answer = sim.cameraEnqueue(sink.handle, { luma, chroma, tag709: true });
    } else if (c.cmd === 'burst') {
      let sent = 0;
      const start = sim.hostTimeNanos();
      for (let i = 0; i < c.count; i++) {
        // Frames leave on the schedule of a producer at `fps`, whatever the scheduler did.
        const due = start + (i * 1e9) / c.fps;
        const wait = (due - sim.hostTimeNanos()) / 1e6;
        if (wait > 0) await sleep(wait);
        // A late extension (a loaded machine) makes the producer wait for room, not drop.
        const end = Date.now() + 3000;
        while (sim.cameraSinkStatus(sink.handle).count >= sink.capacity && Date.now() < end) await sleep(2);
        if (sim.cameraEnqueue(sink.handle, { luma: 90, chroma: 128 }).status === 0) sent++;
      }
      answer = { sent, lastNs: sim.hostTimeNanos() };
    } else if (c.cmd === 'status') {
      answer = sim.cameraSinkStatus(sink.handle);
    } else if (c.cmd === 'linkStats') {
      answer = sim.cameraLinkStats();
    } else if (c.cmd === 'slowReader') {
      reader = sim.cameraOpenReader({ slow: true });
      answer = { reader };
    } else if (c.cmd === 'readerStats') {
      const { frames, queueCount } = sim.cameraReaderStats(reader);
      answer = { frames, queueCount, dropped: sim.cameraLinkStats().framesDropped };
    } else if (c.cmd === 'closeReader') {
      sim.cameraCloseReader(reader);
      answer = {};
    }
    process.stdout.write(JSON.stringify(answer) + '\n');
  });
});
lines.on('close', () => {
  chain.then(() => {
    if (sink) sim.cameraCloseSink(sink.handle);
    process.exit(0);
  });
});
