'use strict';
// A small identity provider on 127.0.0.1 for the sign-in tests and the demo. It answers:
//   /authorize      first visit: sets the session cookie and sends the browser through the login
//                   pages; with the cookie: straight to the callback ("returning=1")
//   /login          303 to a relative address
//   /login/check    307 to /consent (absolute)
//   /consent        308 to /finish
//   /finish         302 to the callback URL with the code and state in its query
//   /stay           a page that never redirects
//   /loop           redirects to itself for ever
//   /to-ftp         redirects to an ftp address
//   /hang           never answers
// Every request is logged (method, path, cookie) so that tests can follow the browser.
const http = require('http');
const crypto = require('crypto');

function startProvider({ callback = 'myapp://signed-in' } = {}) {
  const sessions = new Set();
  const requests = [];
  const hanging = new Set();
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const cookie = req.headers.cookie || '';
    requests.push({ path: url.pathname, query: url.search, cookie });
    const sid = (/(?:^|;\s*)sid=([^;]+)/.exec(cookie) || [])[1];
    const known = sid !== undefined && sessions.has(sid);
    const redirect = (status, location, headers = {}) => {
      res.writeHead(status, { Location: location, 'Content-Type': 'text/html', ...headers });
      res.end(`<a href="${location}">moved</a>`);
    };
    switch (url.pathname) {
      case '/authorize': {
        const state = url.searchParams.get('state') || '';
        if (known) return redirect(302, `${callback}?code=${server.code(sid)}&state=${state}&returning=1`);
        const fresh = crypto.randomBytes(8).toString('hex');
        sessions.add(fresh);
        return redirect(302, `/login?state=${state}`, { 'Set-Cookie': `sid=${fresh}; Path=/; Max-Age=3600; HttpOnly` });
      }
      case '/login':
        return redirect(303, `login/check${url.search}`);
      case '/login/check':
        return redirect(307, `http://127.0.0.1:${server.address().port}/consent${url.search}`);
      case '/consent':
        return redirect(308, `/finish${url.search}`);
      case '/finish': {
        const state = url.searchParams.get('state') || '';
        if (!known) return redirect(302, '/authorize');
        return redirect(302, `${callback}?code=${server.code(sid)}&state=${state}&returning=0`);
      }
      case '/stay':
        res.writeHead(200, { 'Content-Type': 'text/html' });
        return res.end('<form>Sign in</form>');
      case '/loop':
        return redirect(302, '/loop');
      case '/to-ftp':
        return redirect(302, 'ftp://127.0.0.1/file');
      case '/hang':
        hanging.add(res);
        return undefined;
      default:
        res.writeHead(404);
        return res.end();
    }
  });
  // The authorisation code for a session: secret enough for the test to look for it elsewhere.
  server.code = (sid) => `code-${crypto.createHash('sha256').update(sid).digest('hex').slice(0, 24)}`;
  server.requests = requests;
  server.url = (path) => `http://127.0.0.1:${server.address().port}${path}`;
  server.stop = () => new Promise((resolve) => {
    for (const res of hanging) res.destroy();
    server.closeAllConnections();
    server.close(resolve);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// A port on 127.0.0.1 where nobody listens.
function closedPort() {
  return new Promise((resolve) => {
    const s = http.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

module.exports = { startProvider, closedPort };
