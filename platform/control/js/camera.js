'use strict';
// Conveniences for the camera chain: starting the camera extension the way the system runs an
// activated extension, and waiting for its camera to appear or go.
const { spawn } = require('child_process');

module.exports = (native, api) => ({
  // The camera named `name` as other processes see it, or undefined.
  camera(name = 'Panevo Camera') {
    return native.cameraDevices().find((d) => d.name === name);
  },

  // Resolves with the camera once it is visible (present) or gone (!present); rejects after
  // `timeoutMs`.
  async waitForCamera(present = true, { name = 'Panevo Camera', timeoutMs = 5000 } = {}) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const found = native.cameraDevices().find((d) => d.name === name);
      if (present ? found : !found) return found;
      if (Date.now() > end) throw new Error(`camera "${name}" still ${present ? 'absent' : 'present'} after ${timeoutMs} ms`);
      await new Promise((r) => setTimeout(r, 20));
    }
  },

  // Starts PanevoCameraExtension as a child process of this simulated Mac (same PANEVO_SIM_DIR)
  // and resolves { child, camera } once its camera is visible. The child's standard error is
  // collected in child.stderrText.
  async startCameraExtension({ timeoutMs = 5000, env = {} } = {}) {
    const child = spawn(api.programPath('PanevoCameraExtension'), [], {
      env: { ...process.env, ...env },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    child.stderrText = '';
    child.stderr.on('data', (d) => { child.stderrText += d; });
    child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    try {
      const end = Date.now() + timeoutMs;
      for (;;) {
        const camera = native.cameraDevices().find((d) => d.name === 'Panevo Camera' && d.streams.length > 0);
        if (camera) return { child, camera };
        if (child.exitCode !== null || child.signalCode !== null) throw new Error(`extension ended: ${child.stderrText}`);
        if (Date.now() > end) throw new Error(`no camera after ${timeoutMs} ms: ${child.stderrText}`);
        await new Promise((r) => setTimeout(r, 20));
      }
    } catch (err) {
      child.kill('SIGKILL');
      throw err;
    }
  },

  // Ends an extension started above (SIGTERM, as the system does) and resolves its exit.
  async stopCameraExtension(child, signal = 'SIGTERM') {
    if (child.exitCode === null && child.signalCode === null) child.kill(signal);
    return child.exited;
  },
});
