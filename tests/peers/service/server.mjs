// Stand-in for the maker's service, for the accounts' peer tests.
//
//   node server.mjs
//
// Binds 127.0.0.1 on an ephemeral port and prints the port as its first line; then prints one
// line of JSON for every request it serves: {"method", "path", "authorization"} (whether one was
// sent, never its value). Scripted through stdin, one command a line:
//   token-status <n>        answer /desktop/token with status n (0: back to the normal rules)
//   token-delay <ms>        answer /desktop/token that much later
//   session-status <n>      answer /desktop/session with status n (default 200)
//   user <name> <email>     the user the next sign-ins get
//   latest <json>|none      the /desktop/latest answer
//   session <token>         count the token as a live session (as a sign-in would)
//   gateway-url <url>       the `url` of the /desktop/gateway record (the mock provider's)
//   gateway-status <n>      answer /desktop/gateway with status n (0: the record)
//   gateway-body <text>     answer /desktop/gateway with this text as it stands (none: the record)
//   gateway <json>          the whole /desktop/gateway record (none: the default one)
//   gateway-delay <ms>      answer /desktop/gateway that much later (0: at once)
//   models-status <n>       answer /api/v1/models with status n (0: the list)
//   models <json>           the whole /api/v1/models answer (none: the default list)
//   models-delay <ms>       answer /api/v1/models that much later (0: at once)
// Exits when stdin closes, or after two minutes whatever happens.
//
// The sign-in page redirects the browser to 127.0.0.1:<port>/ with the state it was given and a
// one-time code; /desktop/token redeems a code once, when the verifier's SHA-256 (base64url)
// is the challenge the page was given. /desktop/gateway answers a live session's bearer with the
// account's gateway record (401 for any other); /api/v1/models answers an OpenRouter-shaped list
// to anyone.
import crypto from 'node:crypto';
import http from 'node:http';
import readline from 'node:readline';

const codes = new Map();     // code -> challenge
const sessions = new Set();  // live tokens
let tokenStatus = 0;
let tokenDelay = 0;
let gatewayDelay = 0;
let modelsDelay = 0;
let sessionStatus = 0;
let user = {name: 'Ada', email: 'ada@example.com'};
let latest = null;
let gatewayUrl = null;  // default: this server's own address with /v1
let gatewayStatus = 0;
let gatewayBody = null;
let gatewayRecord = null;
let modelsStatus = 0;
let modelsAnswer = null;

const gatewayKey = 'gw-test-key';
function defaultGateway() {
  return {
    url: gatewayUrl ?? `http://127.0.0.1:${server.address().port}/v1`,
    key: gatewayKey,
    models: [
      {id: 'fast', name: 'Corvella Fast', maker: 'Corvella', window: 128000, images: false,
       efforts: ['high', 'low'], price: 0.5},
      {id: 'deep', name: 'Corvella Deep', window: null, images: true,
       efforts: ['xhigh', 'minimal', 'medium']},
    ],
    credits: 12.5,
    web: {web_search_exa: 0.01, web_fetch_exa: 0.005},
  };
}

const defaultModels = {
  data: [
    {id: 'acme/model-x', name: 'Acme: Model X (beta)', context_length: 200000,
     pricing: {prompt: '0.000003'}, supported_parameters: ['tools', 'temperature'],
     architecture: {input_modalities: ['text', 'image']},
     reasoning: {supported_efforts: ['high', 'low']}},
    {id: 'acme/no-tools', name: 'Acme: Plain', supported_parameters: ['temperature']},
    {id: 'acme/model-x:batch', name: 'Acme: Batch', supported_parameters: ['tools']},
    {id: 'zeta/small', name: 'Zeta Small', context_length: 32000, pricing: {prompt: '0'},
     supported_parameters: ['tools']},
  ],
};

function gateway(req, res) {
  if (!sessions.has(bearer(req))) return empty(res, 401);
  if (gatewayStatus) return empty(res, gatewayStatus);
  if (gatewayBody !== null) {
    res.writeHead(200, {'content-type': 'application/json'});
    return res.end(gatewayBody);
  }
  json(res, 200, gatewayRecord ?? defaultGateway());
}

function json(res, status, value) {
  const body = JSON.stringify(value);
  res.writeHead(
      status, {'content-type': 'application/json', 'content-length': Buffer.byteLength(body)});
  res.end(body);
}

function empty(res, status) {
  res.writeHead(status, {'content-length': 0});
  res.end();
}

function bearer(req) {
  const header = req.headers.authorization || '';
  return header.startsWith('Bearer ') ? header.slice(7) : null;
}

function signInPage(url, res) {
  const port = url.searchParams.get('port');
  const state = url.searchParams.get('state');
  const challenge = url.searchParams.get('challenge');
  if (!/^[0-9]+$/.test(port || '') || !state || !challenge) return empty(res, 400);
  const code = crypto.randomBytes(18).toString('base64url');
  codes.set(code, challenge);
  const target = `http://127.0.0.1:${port}/?state=${encodeURIComponent(state)}&code=${code}`;
  res.writeHead(302, {location: target, 'content-length': 0});
  res.end();
}

function token(body, res) {
  if (tokenStatus) return empty(res, tokenStatus);
  let request;
  try {
    request = JSON.parse(body);
  } catch {
    return empty(res, 400);
  }
  const challenge = codes.get(request.code);
  codes.delete(request.code);
  const verified = typeof request.verifier === 'string' &&
      crypto.createHash('sha256').update(request.verifier).digest('base64url') === challenge;
  if (!challenge || !verified) return empty(res, 400);
  const issued = 'tok-' + crypto.randomBytes(12).toString('base64url');
  sessions.add(issued);
  json(res, 200, {token: issued, user});
}

// Answers after `delay` ms, unless the client has given up on the request by then.
function later(delay, res, answer) {
  if (!delay) return answer();
  setTimeout(() => {
    if (!res.destroyed) answer();
  }, delay);
}

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  const chunks = [];
  req.on('data', (chunk) => chunks.push(chunk));
  req.on('end', () => {
    const body = Buffer.concat(chunks).toString('utf8');
    console.log(JSON.stringify({
      method: req.method,
      path: url.pathname,
      authorization: req.headers.authorization !== undefined
    }));
    if (req.method === 'GET' && url.pathname === '/desktop/sign-in') return signInPage(url, res);
    if (req.method === 'POST' && url.pathname === '/desktop/token') {
      return setTimeout(() => token(body, res), tokenDelay);
    }
    if (req.method === 'POST' && url.pathname === '/desktop/sign-out') {
      sessions.delete(bearer(req));
      return empty(res, 204);
    }
    if (req.method === 'GET' && url.pathname === '/desktop/session') {
      if (sessionStatus) return empty(res, sessionStatus);
      return sessions.has(bearer(req)) ? json(res, 200, {valid: true}) : empty(res, 401);
    }
    if (req.method === 'GET' && url.pathname === '/desktop/latest') {
      return latest ? json(res, 200, latest) : empty(res, 404);
    }
    if (req.method === 'GET' && url.pathname === '/desktop/gateway') {
      return later(gatewayDelay, res, () => gateway(req, res));
    }
    if (req.method === 'GET' && url.pathname === '/api/v1/models') {
      return later(modelsDelay, res, () => {
        if (modelsStatus) return empty(res, modelsStatus);
        json(res, 200, modelsAnswer ?? defaultModels);
      });
    }
    empty(res, 404);
  });
});

server.listen(0, '127.0.0.1', () => {
  console.log(server.address().port);
});

readline.createInterface({input: process.stdin}).on('line', (line) => {
  const [command, ...rest] = line.trim().split(' ');
  if (command === 'token-status') tokenStatus = Number(rest[0]);
  else if (command === 'token-delay') tokenDelay = Number(rest[0]);
  else if (command === 'gateway-delay') gatewayDelay = Number(rest[0]);
  else if (command === 'models-delay') modelsDelay = Number(rest[0]);
  else if (command === 'session-status') sessionStatus = Number(rest[0]);
  else if (command === 'user') user = {name: rest[0], email: rest[1]};
  else if (command === 'latest') latest = rest[0] === 'none' ? null : JSON.parse(rest.join(' '));
  else if (command === 'session') sessions.add(rest[0]);
  else if (command === 'gateway-url') gatewayUrl = rest[0];
  else if (command === 'gateway-status') gatewayStatus = Number(rest[0]);
  else if (command === 'gateway-body') gatewayBody = rest[0] === 'none' ? null : rest.join(' ');
  else if (command === 'gateway') gatewayRecord = rest[0] === 'none' ? null : JSON.parse(rest.join(' '));
  else if (command === 'models-status') modelsStatus = Number(rest[0]);
  else if (command === 'models') modelsAnswer = rest[0] === 'none' ? null : JSON.parse(rest.join(' '));
  console.log(JSON.stringify({done: command}));
}).on('close', () => process.exit(0));

// A backstop for a stand-in whose holder never ends its input; a long script sets a longer one.
setTimeout(() => process.exit(0), Number(process.env.CORVELLA_PEER_LIFETIME_MS) || 120000).unref();
