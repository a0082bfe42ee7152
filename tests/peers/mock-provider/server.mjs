// Loopback mock of a model provider, for the wires' integration tests.
//
//   node server.mjs [--tls CERT KEY] [--no-log] SCRIPT.json [LOG.jsonl]
//
// With --tls it speaks HTTPS (HTTP/1.1) with that certificate and key (PEM files).
// With --no-log nothing is logged (see the end of this comment).
//
// Routes POST /v1/chat/completions, POST /v1/responses (a base URL without /v1 reaches
// /chat/completions and /responses the same way), POST /v1/messages and POST
// /v1beta/models/<model>:<method> (generateContent, or streamGenerateContent?alt=sse; the key as
// the "key" query parameter or the x-goog-api-key header, else 401). Each request takes the next reply of the
// script: first from the queue of its route, else from the shared queue. The script is a JSON
// array of replies, or an object {"replies": [...]}; a reply is
//
//   {"route": "/v1/chat/completions",   optional: which route's queue it joins
//    "status": 200, "headers": {...},
//    "events": ["data: {...}\n\n", {...}],  an event string is written exactly as it stands,
//                                           an object becomes "data: <JSON>\n\n"; in both,
//                                           "{{port}}" is the mock's own port
//    "body": "..." | {...},                 a whole body instead of events
//    "body_base64": "...",                  a whole body of exactly these bytes
//    "delay_ms": 0,                         wait before each event (a whole body: before
//                                           the answer)
//    "stall_after": n,                      after n events send nothing more, keep the socket
//    "close_after": n,                      after n events destroy the connection
//    "log_close": true,                     log {"closed": path, "events": n} when the client
//                                           closes the stream before its end
//    "when": "TEXT" | ["TEXT", ...]}        taken only by a request whose body holds TEXT
//                                           (each of them), before any reply without "when"
//
// POST /mcp/tool/execute (also under /v1: the gateway's tool runs, as the web tools call them) takes only replies
// scripted for that route; with none it answers 500. A whole-body reply there may also say
// "stall": true (answer nothing, keep the socket) or "redirect": "URL" (answer 302 to it).
//
// GET /api/governance/virtual-keys/quota (the gateway's budget) takes only replies scripted for
// that route; with none it answers {"budgets":[{"max_limit":100,"current_usage":25}]} to a
// request with a bearer key, 401 without one.
//
// GET /pages/<name> (a web page, for an agent's own web fetch) answers the body of the reply
// scripted with that route ("route": "/pages/<name>"), as often as it is asked, with its
// "headers" (text/html unless they say); with none it answers 404. As a plain-http proxy it also
// takes CONNECT, whose tunnel leads to itself.
//
// Every request is logged as one JSON line (method, path, query, headers, body) to LOG.jsonl,
// or to SCRIPT.json + ".log.jsonl", before its reply is sent. With --no-log no log is written
// (writing a long body's line costs about 0.8 ms at 250 KiB, which a benchmark of the client
// would count as the client's) and GET /mock/last-body answers the body of the last request
// before it, exactly as it came (404 before any). Binds 127.0.0.1 on an ephemeral
// port and prints the port as its first line; exits when stdin closes, or after five minutes.
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';

let args = process.argv.slice(2);
const tls = args[0] === '--tls' ? { cert: fs.readFileSync(args[1]), key: fs.readFileSync(args[2]) } : null;
if (tls) args = args.slice(3);
const logging = args[0] !== '--no-log';
if (!logging) args = args.slice(1);
const [scriptPath, logArg] = args;
if (!scriptPath) {
  console.error('usage: node server.mjs [--tls CERT KEY] [--no-log] SCRIPT.json [LOG.jsonl]');
  process.exit(2);
}
const logPath = logArg ?? `${scriptPath}.log.jsonl`;
let lastBody = null;  // with --no-log: the last request's body, as it came
const loaded = JSON.parse(fs.readFileSync(scriptPath, 'utf8'));
const replies = Array.isArray(loaded) ? loaded : (loaded.replies ?? []);

const routes = ['/v1/chat/completions', '/v1/responses', '/v1/messages', '/v1beta/models'];
const quotaRoute = '/api/governance/virtual-keys/quota';
const quotaQueue = [];
const gatewayRoute = '/mcp/tool/execute';
const gatewayQueue = [];
const queues = new Map(routes.map((r) => [r, []]));
const shared = [];
const marked = [];
const pages = new Map();
for (const reply of replies) {
  if (typeof reply.route === 'string' && reply.route.startsWith('/pages/')) pages.set(reply.route, reply);
  else if (reply.when !== undefined) marked.push(reply);
  else if (reply.route === quotaRoute) quotaQueue.push(reply);
  else if (reply.route === gatewayRoute) gatewayQueue.push(reply);
  else if (reply.route && queues.has(reply.route)) queues.get(reply.route).push(reply);
  else shared.push(reply);
}
if (logging) fs.writeFileSync(logPath, '');

// The first reply kept for a marker that the request's body holds (a model reply only).
function takeMarked(body) {
  const holds = (when) => (Array.isArray(when) ? when.every((text) => body.includes(text)) : body.includes(when));
  const at = marked.findIndex((reply) => holds(reply.when));
  return at < 0 ? undefined : marked.splice(at, 1)[0];
}

function routeOf(pathname) {
  // OpenRouter's API lies under /api/v1.
  if (pathname === '/v1/chat/completions' || pathname === '/chat/completions' || pathname === '/api/v1/chat/completions') return routes[0];
  if (pathname === '/v1/responses' || pathname === '/responses') return routes[1];
  if (pathname === '/v1/messages') return routes[2];
  if (/^\/v1beta\/models\/[^/:]+:(generateContent|streamGenerateContent)$/.test(pathname)) return routes[3];
  return null;
}

// An event as written; "{{port}}" in it is the mock's own port (a URL of its pages).
function eventText(event) {
  const text = typeof event === 'string' ? event : `data: ${JSON.stringify(event)}\n\n`;
  return text.replaceAll('{{port}}', String(server.address().port));
}

function sendJson(res, status, value) {
  res.writeHead(status, { 'content-type': 'application/json' });
  res.end(JSON.stringify(value));
}

function play(req, res, reply) {
  const status = reply.status ?? 200;
  if (reply.stall) return; // keep the socket open, answer nothing
  if (reply.redirect !== undefined) {
    res.writeHead(302, { location: reply.redirect, 'content-type': 'text/plain' });
    return res.end('moved');
  }
  if (reply.events === undefined) {
    const body = reply.body ?? '';
    const text = reply.body_base64 !== undefined ? Buffer.from(reply.body_base64, 'base64')
      : typeof body === 'string' ? body : JSON.stringify(body);
    const answer = () => {
      res.writeHead(status, { 'content-type': 'application/json', ...(reply.headers ?? {}) });
      res.end(text);
    };
    if (reply.delay_ms > 0) return void setTimeout(answer, reply.delay_ms);
    return answer();
  }
  res.writeHead(status, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache', ...(reply.headers ?? {}) });
  res.flushHeaders();
  const events = reply.events;
  const delay = reply.delay_ms ?? 0;
  let at = 0;
  if (reply.log_close && logging) {
    res.on('close', () => {
      if (!res.writableEnded) fs.appendFileSync(logPath, `${JSON.stringify({ closed: req.url, events: at })}\n`);
    });
  }
  const next = () => {
    if (reply.close_after !== undefined && at >= reply.close_after) return req.socket.destroy();
    if (reply.stall_after !== undefined && at >= reply.stall_after) return; // keep the socket open
    if (at >= events.length) return res.end();
    res.write(eventText(events[at]));
    at += 1;
    if (delay > 0) setTimeout(next, delay);
    else setImmediate(next);
  };
  if (delay > 0) setTimeout(next, delay);
  else next();
}

function onRequest(req, res) {
  const parts = [];
  req.on('data', (c) => parts.push(c));
  req.on('end', () => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const headers = {};
    for (let i = 0; i < req.rawHeaders.length; i += 2) headers[req.rawHeaders[i].toLowerCase()] = req.rawHeaders[i + 1];
    const bytes = Buffer.concat(parts);
    const body = bytes.toString('utf8');
    if (!logging && req.method === 'GET' && url.pathname === '/mock/last-body') {
      if (lastBody === null) return sendJson(res, 404, { error: { message: 'no request yet' } });
      res.writeHead(200, { 'content-type': 'application/octet-stream' });
      return res.end(lastBody);
    }
    if (logging) {
      fs.appendFileSync(logPath, `${JSON.stringify({
        method: req.method, path: url.pathname, query: url.search.replace(/^\?/, ''), headers, body,
      })}\n`);
    } else {
      lastBody = bytes;
    }
    if (req.method === 'GET' && url.pathname.startsWith('/pages/')) {
      const page = pages.get(url.pathname);
      if (!page) return sendJson(res, 404, { error: { message: `no such page: ${url.pathname}` } });
      res.writeHead(page.status ?? 200, { 'content-type': 'text/html; charset=utf-8', ...(page.headers ?? {}) });
      return res.end(typeof page.body === 'string' ? page.body : JSON.stringify(page.body ?? ''));
    }
    if (req.method === 'GET' && url.pathname === quotaRoute) {
      // The budget never takes a model reply: a turn's script stays as it was written.
      const scripted = quotaQueue.shift();
      if (scripted) return play(req, res, scripted);
      if (!(headers.authorization ?? '').startsWith('Bearer ')) {
        return sendJson(res, 401, { error: { message: 'no key', type: 'unauthorized' } });
      }
      return sendJson(res, 200, { budgets: [{ max_limit: 100, current_usage: 25 }] });
    }
    if (req.method === 'POST' && (url.pathname === gatewayRoute || url.pathname === `/v1${gatewayRoute}`)) {
      const scripted = gatewayQueue.shift();
      if (scripted) return play(req, res, scripted);
      return sendJson(res, 500, { error: { message: 'the mock gateway has no reply left', type: 'server_error' } });
    }
    const route = routeOf(url.pathname);
    if (!route || req.method !== 'POST') {
      return sendJson(res, 404, { error: { message: `no such route: ${req.method} ${url.pathname}`, type: 'not_found' } });
    }
    if (route === routes[3] && !url.searchParams.has('key') && headers['x-goog-api-key'] === undefined) {
      return sendJson(res, 401, { error: { code: 401, message: 'API key not given', status: 'UNAUTHENTICATED' } });
    }
    const reply = takeMarked(body) ?? queues.get(route).shift() ?? shared.shift();
    if (!reply) {
      return sendJson(res, 500, { error: { message: 'the mock provider has no reply left', type: 'server_error' } });
    }
    play(req, res, reply);
  });
}

const server = tls ? https.createServer(tls, onRequest) : http.createServer(onRequest);
// As a proxy, a CONNECT (a client that tunnels even plain http through its proxy) is a tunnel to
// this server itself.
server.on('connect', (req, socket, head) => {
  const inner = net.connect(server.address().port, '127.0.0.1', () => {
    socket.write('HTTP/1.1 200 Connection Established\r\n\r\n');
    if (head.length > 0) inner.write(head);
    socket.pipe(inner).pipe(socket);
  });
  inner.on('error', () => socket.destroy());
  socket.on('error', () => inner.destroy());
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
// A backstop for a stand-in whose holder never ends its input; a long script sets a longer one.
setTimeout(() => process.exit(0), Number(process.env.CORVELLA_PEER_LIFETIME_MS) || 300_000).unref();
