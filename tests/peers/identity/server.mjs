// Stand-in for the Microsoft identity platform and Microsoft Graph, for the add-in's peer tests.
//
//   node server.mjs
//
// Binds 127.0.0.1 on an ephemeral port and prints the port as its first line; a second server on
// another ephemeral port plays the download host that Graph redirects file content to. Every
// request to either is printed as one JSON line and kept for GET /stand-in/requests. Exits when
// stdin closes, or after five minutes whatever happens.
//
// The tests point the add-in at it with CORVELLA_MS_AUTHORITY=http://127.0.0.1:<port>/common/oauth2/v2.0
// and CORVELLA_GRAPH_URL=http://127.0.0.1:<port>, and script it with POST /stand-in/script (a JSON
// object whose members replace those of `script` below). Routes live in the `routes` table:
// append a row for a new endpoint.
import crypto from 'node:crypto';
import http from 'node:http';

const personalTenant = '9188040d-6c67-4c5b-b112-36a304b66dad';

const script = {
  clientId: null,      // when set, the only client id accepted
  claims: { preferred_username: 'ada@example.com', name: 'Ada Lovelace', tid: personalTenant },
  expiresIn: 3600,
  rotate: true,        // a refresh answer carries a new refresh token
  authorizeError: null, // { error, error_description } sent to the redirect instead of a code
  tokenError: null,    // { status, body } answered to every token request
  refreshError: null,  // { status, body } answered to refresh grants
  rejectAccess: 0,     // the next N bearer requests are answered 401
  files: {},           // item id -> { size, chunked, location, status, body }
  answers: {},         // path -> { status, headers, body }: answered before any route
};

const codes = new Map();        // code -> { challenge, redirectUri, clientId, used }
const refreshTokens = new Set();
const accessTokens = new Set();
const requests = [];
let serial = 0;
let contentPort = 0;

function log(server, req) {
  const entry = {
    server, method: req.method, path: req.url,
    authorization: req.headers.authorization ?? null,
  };
  requests.push(entry);
  process.stdout.write(JSON.stringify(entry) + '\n');
}

function send(res, status, headers, body = '') {
  res.writeHead(status, headers);
  res.end(body);
}

function json(res, status, value, headers = {}) {
  send(res, status, { 'content-type': 'application/json', ...headers }, JSON.stringify(value));
}

const base64url = (buffer) => Buffer.from(buffer).toString('base64url');

function idToken(claims) {
  const head = base64url(JSON.stringify({ alg: 'none', typ: 'JWT' }));
  return `${head}.${base64url(JSON.stringify(claims))}.`;
}

function issue(res, withRefresh) {
  serial += 1;
  const access = `access-${serial}`;
  accessTokens.add(access);
  const answer = { token_type: 'Bearer', scope: 'Files.Read.All offline_access openid profile User.Read',
    expires_in: script.expiresIn, access_token: access };
  if (withRefresh) {
    const refresh = `refresh-${serial}`;
    refreshTokens.add(refresh);
    answer.refresh_token = refresh;
  }
  answer.id_token = idToken(script.claims);
  json(res, 200, answer);
}

function refused(res, error, description) {
  json(res, 400, { error, error_description: description });
}

function authorize(req, res, url) {
  const q = (name) => url.searchParams.get(name);
  const redirect = q('redirect_uri') ?? '';
  if (!redirect.startsWith('http://localhost:') || q('response_type') !== 'code' ||
      q('code_challenge_method') !== 'S256' || !q('code_challenge') || !q('state') ||
      (script.clientId && q('client_id') !== script.clientId)) {
    return send(res, 400, { 'content-type': 'text/plain' }, 'bad authorization request');
  }
  const target = new URL(redirect);
  if (script.authorizeError) {
    target.searchParams.set('error', script.authorizeError.error);
    if (script.authorizeError.error_description)
      target.searchParams.set('error_description', script.authorizeError.error_description);
  } else {
    const code = crypto.randomBytes(16).toString('hex');
    codes.set(code, { challenge: q('code_challenge'), redirectUri: redirect, clientId: q('client_id'), used: false });
    target.searchParams.set('code', code);
  }
  target.searchParams.set('state', q('state'));
  send(res, 302, { location: target.toString() });
}

function token(req, res, url, body) {
  const form = new URLSearchParams(body.toString('utf8'));
  if (script.tokenError) {
    return send(res, script.tokenError.status, { 'content-type': 'application/json' }, script.tokenError.body);
  }
  const grant = form.get('grant_type');
  if (grant === 'authorization_code') {
    const entry = codes.get(form.get('code') ?? '');
    if (!entry || entry.used) return refused(res, 'invalid_grant', 'AADSTS54005: OAuth2 Authorization code was already redeemed or is unknown.');
    entry.used = true;
    if (form.get('redirect_uri') !== entry.redirectUri || form.get('client_id') !== entry.clientId)
      return refused(res, 'invalid_grant', 'AADSTS50011: The redirect URI or client does not match.');
    const challenge = crypto.createHash('sha256').update(form.get('code_verifier') ?? '').digest('base64url');
    if (challenge !== entry.challenge)
      return refused(res, 'invalid_grant', 'AADSTS501481: The Code_Verifier does not match the code_challenge supplied in the authorization request.');
    return issue(res, true);
  }
  if (grant === 'refresh_token') {
    if (script.refreshError) {
      return send(res, script.refreshError.status, { 'content-type': 'application/json' }, script.refreshError.body);
    }
    const refresh = form.get('refresh_token') ?? '';
    if (!refreshTokens.has(refresh))
      return refused(res, 'invalid_grant', 'AADSTS70000: The provided refresh token is not valid.');
    if (script.rotate) refreshTokens.delete(refresh);
    return issue(res, script.rotate);
  }
  refused(res, 'unsupported_grant_type', 'AADSTS70003: The grant type is not supported.');
}

// Answers 401 unless the request carries a token this server issued; true when it did answer.
function unauthorized(req, res) {
  const header = req.headers.authorization ?? '';
  const bearer = header.startsWith('Bearer ') ? header.slice(7) : '';
  if (script.rejectAccess > 0 || !accessTokens.has(bearer)) {
    if (script.rejectAccess > 0) script.rejectAccess -= 1;
    json(res, 401, { error: { code: 'InvalidAuthenticationToken', message: 'Access token is empty or invalid.' } });
    return true;
  }
  return false;
}

function itemContent(req, res, url, body, match) {
  if (unauthorized(req, res)) return;
  const id = decodeURIComponent(match[2]);
  const file = script.files[id];
  if (!file) return json(res, 404, { error: { code: 'itemNotFound', message: 'The resource could not be found.' } });
  if (file.status) return send(res, file.status, { 'content-type': 'application/json' }, file.body ?? '');
  const location = file.location ??
    `http://127.0.0.1:${contentPort}/download/${encodeURIComponent(id)}?tempauth=grant-${serial}`;
  send(res, 302, { location });
}

function setScript(req, res, url, body) {
  Object.assign(script, JSON.parse(body.toString('utf8') || '{}'));
  json(res, 200, script);
}

// Tokens for a test's set-up, as if a sign-in had just redeemed a code.
function grant(req, res) {
  issue(res, true);
}

function listRequests(req, res) {
  json(res, 200, requests);
}

// method, path pattern, handler(req, res, url, body, match)
export const routes = [
  ['GET', /^\/common\/oauth2\/v2\.0\/authorize$/, authorize],
  ['POST', /^\/common\/oauth2\/v2\.0\/token$/, token],
  ['GET', /^\/v1\.0\/drives\/([^/]+)\/items\/([^/]+)\/content$/, itemContent],
  ['POST', /^\/stand-in\/script$/, setScript],
  ['GET', /^\/stand-in\/requests$/, listRequests],
  ['POST', /^\/stand-in\/grant$/, grant],
];

function dispatch(req, res, body) {
  const url = new URL(req.url, 'http://127.0.0.1');
  const canned = script.answers[url.pathname];
  if (canned) return send(res, canned.status, canned.headers ?? {}, canned.body ?? '');
  for (const [method, pattern, handler] of routes) {
    const match = url.pathname.match(pattern);
    if (match && req.method === method) return handler(req, res, url, body, match);
  }
  json(res, 404, { error: { code: 'itemNotFound', message: `No route for ${req.method} ${url.pathname}` } });
}

function collect(req, done) {
  const chunks = [];
  req.on('data', (chunk) => chunks.push(chunk));
  req.on('end', () => done(Buffer.concat(chunks)));
}

// Writes `size` bytes in pieces, waiting for the socket to drain; stops when the client goes.
function stream(res, size) {
  const piece = Buffer.alloc(64 * 1024, 0x61);
  let sent = 0;
  const more = () => {
    while (sent < size) {
      const n = Math.min(piece.length, size - sent);
      sent += n;
      if (!res.write(n === piece.length ? piece : piece.subarray(0, n))) {
        res.once('drain', more);
        return;
      }
    }
    res.end();
  };
  res.on('close', () => { sent = size; });
  more();
}

const main = http.createServer((req, res) => {
  log('identity', req);
  collect(req, (body) => dispatch(req, res, body));
});

const content = http.createServer((req, res) => {
  log('content', req);
  collect(req, () => {
    const match = new URL(req.url, 'http://127.0.0.1').pathname.match(/^\/download\/([^/]+)$/);
    const file = match && script.files[decodeURIComponent(match[1])];
    if (!file) return send(res, 404, {}, '');
    const headers = { 'content-type': 'application/octet-stream' };
    if (!file.chunked) headers['content-length'] = String(file.size);
    res.writeHead(200, headers);
    stream(res, file.size);
  });
});

content.listen(0, '127.0.0.1', () => {
  contentPort = content.address().port;
  main.listen(0, '127.0.0.1', () => {
    process.stdout.write(`${main.address().port}\n`);
  });
});

process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
setTimeout(() => process.exit(0), 5 * 60 * 1000).unref();
