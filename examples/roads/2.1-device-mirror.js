'use strict';
// A mirrored iPhone (device_mirror): plugged in, listed, captured for three seconds into
// out/mirror.h264 with its statistics; ffmpeg turns the last frame into out/mirror-last.png;
// then the phone is unplugged mid-stream and the events are shown.
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

module.exports = {
  title: 'a mirrored iPhone screen as H.264 (device_mirror)',
  async run({ sim, printTable, outDir, load }) {
    const mirror = load('device_mirror');
    const events = [];
    const devices = [];
    mirror.onEvent((text) => events.push(JSON.parse(text)));
    mirror.onDevicesChanged((text) => devices.push(JSON.parse(text)));

    // A phone whose screen is shown at 585 × 1266 (half its pixels each way), 30 frames a second.
    sim.plugPhone({ uniqueID: '00008110-000A1C2E3F40801E', name: "Anna's iPhone", modelID: 'iPhone15,2',
      width: 586, height: 1266, fps: 30 });
    console.log(`allow screen-capture devices: ${mirror.setAllowScreenCaptureDevices()}`);
    await sleep(50);
    console.log('Devices:');
    printTable(mirror.listDevices());

    fs.mkdirSync(outDir, { recursive: true });
    const streamFile = path.join(outDir, 'mirror.h264');
    const chunks = [];
    let keyFrames = 0;
    mirror.onFrame((buffer, info) => {
      chunks.push(buffer);
      if (info.isKeyFrame) keyFrames++;
    });
    const [device] = mirror.listDevices();
    console.log(`start: ${JSON.stringify(mirror.start(device.uniqueID, { maxFps: 30, bitrate: 4000000 }))}`);
    await sleep(3000);
    mirror.stop();
    await sleep(50);
    fs.writeFileSync(streamFile, Buffer.concat(chunks));
    const bytes = chunks.reduce((a, c) => a + c.length, 0);
    console.log(`${chunks.length} frames (${keyFrames} key frames), ${bytes} bytes -> ${path.relative(process.cwd(), streamFile)}`);
    console.log('Statistics:');
    printTable(events.filter((e) => e.event === 'stats').map(({ captureFps, encodeFps, dropped, encodeMs, width, height }) => ({
      captureFps: captureFps.toFixed(1), encodeFps: encodeFps.toFixed(1), dropped, encodeMs: encodeMs.toFixed(1),
      size: `${width}x${height}`,
    })));

    const png = path.join(outDir, 'mirror-last.png');
    const ff = spawnSync('ffmpeg', ['-v', 'error', '-y', '-f', 'h264', '-i', streamFile, '-update', '1', '-frames:v', '100000', png],
      { encoding: 'utf8' });
    console.log(ff.status === 0 ? `last frame -> ${path.relative(process.cwd(), png)}` : `ffmpeg failed: ${ff.stderr || ff.error}`);

    // Captured again, then unplugged mid-stream.
    mirror.start(device.uniqueID, { maxFps: 30 });
    await sleep(500);
    sim.unplugPhone(device.uniqueID);
    await sleep(200);
    console.log('Events (the stream\'s own per-frame events left out):');
    printTable(events.filter((e) => e.event !== 'stats').map((e) => {
      const { event, ...rest } = e;
      const text = JSON.stringify(rest);
      return { event, details: text.length > 70 ? `${text.slice(0, 67)}...` : text };
    }));
    console.log('Device changes:');
    printTable(devices);
    mirror.onEvent(null);
    mirror.onFrame(null);
    mirror.onDevicesChanged(null);
  },
};
