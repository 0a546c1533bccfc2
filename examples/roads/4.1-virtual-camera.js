'use strict';
// The virtual camera chain: the camera extension starts as the system runs it, the host's feed
// (camera_feed) connects and pushes a moving picture, turned and mirrored, for two seconds while
// panevo-camera-view looks at "Panevo Camera.Video" as a video application does; then the feed
// stops, and a second look after the camera has been idle for a second shows its placeholder.
const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');
const { testPattern } = require('../../tests/camera_feed/fixture');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Runs the viewer; resolves with its JSON summary (or its error output).
function view(sim, args) {
  return new Promise((resolve) => {
    const child = spawn(sim.programPath('panevo-camera-view'), args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { err += d; });
    child.on('exit', (code) => {
      try {
        resolve({ code, ...JSON.parse(out) });
      } catch {
        resolve({ code, error: err.trim() || 'no output' });
      }
    });
  });
}

module.exports = {
  title: 'the virtual camera: camera_feed into PanevoCameraExtension, seen by a video application',
  async run({ sim, printTable, outDir, load }) {
    const feed = load('camera_feed');
    fs.mkdirSync(outDir, { recursive: true });
    console.log(`Camera present before the extension runs: ${feed.isExtensionActive()}`);
    const { child } = await sim.startCameraExtension();
    try {
      console.log(`Camera present once it runs: ${feed.isExtensionActive()}; connect(): ${feed.connect()}`);
      console.log(`Streams: ${JSON.parse(feed.debugInfo()).streams}`);

      // 640 x 360 frames at 30 per second with a moving bar, turned by 90 and mirrored: the
      // camera shows them upright-portrait, centred between black bars.
      const camera = path.join(outDir, 'camera.png');
      const looking = view(sim, ['--seconds', '1.8', '--png', camera]);
      const started = Date.now();
      let phase = 0;
      let refused = 0;
      while (Date.now() - started < 2000) {
        const frame = testPattern(640, 360, ++phase);
        if (!feed.pushFrame(frame, { width: 640, height: 360, rotation: 90, mirror: true })) refused++;
        await sleep(33);
      }
      const live = await looking;
      const stats = feed.getStats();
      feed.disconnect();

      // The feed has stopped: after a second without frames the camera sends placeholders.
      const placeholder = path.join(outDir, 'camera-placeholder.png');
      const idle = await view(sim, ['--seconds', '1.5', '--png', placeholder]);

      printTable([
        { look: 'feed pushing', frames: live.frames, placeholders: live.placeholders,
          size: `${live.width}x${live.height} ${live.pixelFormat}`, 'mean interval ms': live.meanIntervalMs?.toFixed(1),
          'saved in out/': live.code === 0 ? 'camera.png' : live.error },
        { look: 'feed stopped', frames: idle.frames, placeholders: idle.placeholders,
          size: `${idle.width}x${idle.height} ${idle.pixelFormat}`, 'mean interval ms': idle.meanIntervalMs?.toFixed(1),
          'saved in out/': idle.code === 0 ? 'camera-placeholder.png' : idle.error },
      ]);
      console.log(`Feed statistics: ${stats.pushed} frames pushed, ${stats.dropped} dropped (queue full), ` +
        `${refused} refused in all, ${stats.avgConvertMs.toFixed(2)} ms per conversion on average.`);
    } finally {
      await sim.stopCameraExtension(child);
    }
    console.log(`Camera present after the extension ended: ${feed.isExtensionActive()}`);
  },
};
