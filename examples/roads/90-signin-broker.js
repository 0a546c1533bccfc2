'use strict';
// Road 9: the host runs a browser sign-in through signin-broker against an identity provider
// that this demo starts on 127.0.0.1; the simulated user cancels one sheet.
const { spawn } = require('child_process');
const { startProvider } = require('../../tests/signin-broker/provider');

function broker(sim, args, whileOpen) {
  const child = spawn(sim.programPath('signin-broker'), args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (d) => { stdout += d; });
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on('close', (code) => resolve(code)));
  return (async () => {
    if (whileOpen) await whileOpen(child.pid);
    const code = await exited;
    const app = sim.application(child.pid);
    return { stdout: JSON.stringify(stdout), stderr: JSON.stringify(stderr), exit: code,
      sheet: app && app.sheet ? `${app.sheet.state}${app.sheet.redirects ? `, ${app.sheet.redirects} redirects` : ''}` : '' };
  })();
}

module.exports = {
  title: 'Road 9: browser sign-in (signin-broker)',
  async run({ sim, printTable }) {
    const provider = await startProvider({ callback: 'panevo-demo://signed-in' });
    try {
      const rows = [];
      rows.push({ case: 'first sign-in', ...await broker(sim, [provider.url('/authorize?state=demo1'), 'panevo-demo']) });
      rows.push({ case: 'again: the provider knows the cookie',
        ...await broker(sim, [provider.url('/authorize?state=demo2'), 'panevo-demo']) });
      rows.push({ case: 'a page the user does not sign in on; cancelled',
        ...await broker(sim, [provider.url('/stay'), 'panevo-demo'], async (pid) => {
          await sim.waitForSignInSheet(pid);
          sim.cancelSignInSheet(pid);
        }) });
      rows.push({ case: 'only a URL', ...await broker(sim, [provider.url('/authorize')]) });
      printTable(rows, ['case', 'stdout', 'stderr', 'exit', 'sheet']);
      const app = sim.applications().find((a) => a.windows.length > 0);
      const w = app && app.windows[0];
      if (w) {
        console.log(`Anchor window: ${w.contentRect.width}x${w.contentRect.height} at (${w.contentRect.x}, ${w.contentRect.y}), ` +
          `style ${w.styleMask}, backing ${w.backing}, alpha ${w.alpha}, level ${w.level}, key ${w.key}, front ${w.visible}; ` +
          `activation policy ${app.activationPolicy} (accessory)`);
      }
      console.log(`Provider saw: ${provider.requests.map((r) => r.path).join(' ')}`);
    } finally {
      await provider.stop();
    }
  },
};
