'use strict';
// Conveniences over the programs' application records.
module.exports = (native) => ({
  // The record of one program, or undefined.
  application(pid) {
    return native.applications().find((a) => a.pid === pid);
  },

  // Resolves with the program's sheet once it is in one of `states` (by default any state in
  // which the sheet waits for the user or has ended); rejects after `timeoutMs`.
  async waitForSignInSheet(pid, { states = ['page', 'error', 'completed', 'cancelled'], timeoutMs = 10000 } = {}) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const app = native.applications().find((a) => a.pid === pid);
      if (app && app.sheet && states.includes(app.sheet.state)) return app.sheet;
      if (Date.now() > end) {
        throw new Error(`sign-in sheet of ${pid} not in ${states.join('/')}: ${JSON.stringify(app && app.sheet)}`);
      }
      await new Promise((r) => setTimeout(r, 10));
    }
  },
});
