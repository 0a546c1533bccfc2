'use strict';
// The host runs a browser sign-in through signin-broker against an identity provider that this
// demo starts on 127.0.0.1; the simulated user cancels one sheet.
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
  title: 'browser sign-in (signin-broker)',
  async run({ sim, printWrapped }) {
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
      // One block per case: the output lines are too long for a table row.
      for (const r of rows) {
        console.log(`${r.case}: exit status ${r.exit}${r.sheet ? `, sheet ${r.sheet}` : ''}`);
        if (r.stdout !== '""') printWrapped('  stdout: ', r.stdout);
        if (r.stderr !== '""') printWrapped('  stderr: ', r.stderr);
      }
      const app = sim.applications().find((a) => a.windows.length > 0);
      const w = app && app.windows[0];
      if (w) {
        const rect = w.contentRect;
        const style = w.styleMask === 0 ? 'borderless' : `style mask ${w.styleMask}`;
        const backing = w.backing === 2 ? 'buffered' : `backing ${w.backing}`;
        printWrapped('Anchor window: ', `${rect.width} x ${rect.height} at (${rect.x}, ${rect.y}), ` +
          `${style}, ${backing}, alpha ${w.alpha}, level ${w.level === 3 ? 'floating' : w.level}, ${w.key ? 'key' : 'not key'}, ` +
          `${w.visible ? 'in front' : 'not visible'}; the application is an ` +
          `${app.activationPolicy === 1 ? 'accessory (no Dock icon, no menu bar)' : `activation policy ${app.activationPolicy}`}`);
      }
      printWrapped('Provider saw: ', provider.requests.map((r) => r.path).join(' '));
    } finally {
      await provider.stop();
    }
  },
};
