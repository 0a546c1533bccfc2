'use strict';
// The camera setup app asks the system to activate the camera extension; the window is drawn to
// out/ while it waits for the user, the user allows the extension in the simulated settings, the
// window shows the camera installed and the camera reaches video applications; Return quits.
const fs = require('fs');
const path = require('path');
const { spawn, execFile } = require('child_process');

// Resolves with the exit status, or rejects (and ends the app) after `limitMs`.
function exitOf(app, exited, limitMs) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => { app.kill(); reject(new Error('PanevoCamera did not quit')); }, limitMs);
  });
  return Promise.race([exited, limit]).finally(() => clearTimeout(timer));
}

module.exports = {
  title: 'camera setup app (PanevoCamera)',
  async run({ sim, printWrapped, outDir }) {
    fs.mkdirSync(outDir, { recursive: true });
    const app = spawn(sim.programPath('PanevoCamera'), [], { stdio: 'ignore' });
    const exited = new Promise((resolve) => app.on('exit', (code) => resolve(code)));
    try {
      const texts = (tree) => sim.windowItems(tree).filter((i) => i.text !== undefined && i.kind !== 'image');
      // The status text (under the title and the explanation) and the buttons.
      const show = (label, tree) => {
        const items = texts(tree);
        printWrapped(`${label}: `, `"${items.filter((i) => !i.button)[2].text}"`);
        const buttons = items.filter((i) => i.button).map((i) => `[${i.text}]${i.defaultAction ? ' (Return)' : ''}`);
        console.log(`  buttons: ${buttons.join('  ') || 'none'}`);
      };

      // The user has not allowed the extension yet: the system asks for approval.
      let tree = await sim.waitForWindow(app.pid, (t) => texts(t).some((i) => i.button));
      const requesting = path.join(outDir, 'setup-requesting.png');
      sim.drawWindow(app.pid, requesting, { scale: 2 });
      show('Window', tree);
      console.log(`  drawn to ${path.relative(process.cwd(), requesting)} (${tree.width} x ${tree.height} points)`);

      // The user allows it in the system settings.
      sim.approveSystemExtension('com.quorvane.panevo.camera.extension');
      tree = await sim.waitForWindow(app.pid, (t) => texts(t).filter((i) => i.button).length === 2);
      const installed = path.join(outDir, 'setup-installed.png');
      sim.drawWindow(app.pid, installed, { scale: 2 });
      show('After approval', tree);
      console.log(`  drawn to ${path.relative(process.cwd(), installed)}`);

      const [extension] = sim.systemExtensions().extensions;
      console.log(`Extension ${extension.identifier} ${extension.version}: ${extension.state}, ` +
        `${extension.running ? `running as process ${extension.pid}` : 'not running'}`);
      // A video application looks at the camera.
      const view = await new Promise((resolve) => {
        execFile(sim.programPath('panevo-camera-view'), ['--frames', '3', '--wait', '10', '--seconds', '10'],
          { timeout: 30000 }, (error, stdout) => resolve(error ? null : JSON.parse(stdout)));
      });
      printWrapped('Video application: ', view
        ? `"${view.device}" ${view.width} x ${view.height} '${view.pixelFormat}', ${view.frames} frames ` +
          `(${view.placeholders} placeholders: nothing pushed yet)`
        : 'no camera');

      const trace = fs.readFileSync(path.join(sim.temporaryDirectory(), 'panevo-camera-helper.log'), 'utf8');
      console.log('Trace file:');
      for (const line of trace.trim().split('\n')) console.log(`  ${line}`);

      // Return presses the default button, Close: the app quits.
      const { outcome } = await sim.press(app.pid, '\r');
      const code = await exitOf(app, exited, 10000);
      console.log(`Return: ${outcome.replace('pressed:', 'pressed ')}; the app ended with status ${code}`);
    } finally {
      if (app.exitCode === null) app.kill();
      sim.reset();  // stops the extension
    }
  },
};
