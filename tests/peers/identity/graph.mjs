// Microsoft Graph's file routes of the identity stand-in: the drive's delta feed, the drive
// search and the Search API. The identity server joins them to its table (`graphRoute`,
// `graphCommand`); run alone (`node graph.mjs`) they are a stand-in of their own with the same
// protocol: the port as the first line, one JSON line per request served, a script on stdin.
//
// Log line: {"method", "path" (as sent, still encoded), "query", "authorization" (whether one was
// sent, never its value), "body" (the request's text, POST only)}.
// Script commands (each answered by {"done": <command>}):
//   delta <json>            the delta feed: an array of pages, each an array of items; a walk
//                           gets page 1 at the first request, a next link to each later page
//                           and a delta link after the last
//   expire [address|bare]   the next delta request with a token answers 410, with a Location of
//                           the given address (default: the first request) or none ("bare")
//   drive-search <json>     the `value` items of every drive search answer
//   search-api <json>       the hits of every Search API answer (an array of resources)
//   search-status <n>       answer the Search API with status n (0: back to 200)
//   refuse <n>              answer the next n requests with 401
import http from 'node:http';
import readline from 'node:readline';
import {fileURLToPath} from 'node:url';

const graph = {
  pages: [],
  issued: 0,  // delta tokens handed out
  expire: null,
  driveItems: [],
  searchHits: [],
  searchStatus: 0,
  refuse: 0,
};

function json(res, status, value, headers = {}) {
  const body = JSON.stringify(value);
  res.writeHead(status, {
    'content-type': 'application/json',
    'content-length': Buffer.byteLength(body),
    ...headers
  });
  res.end(body);
}

function origin(req) {
  return `http://${req.headers.host}`;
}

function delta(req, url, res) {
  const base = `${origin(req)}/v1.0/me/drive/root/delta`;
  const select = url.searchParams.get('$select');
  const first = `${base}?$select=${select}`;
  if (url.searchParams.has('token') && graph.expire) {
    const location = graph.expire === 'bare' ? undefined :
        graph.expire === 'first'             ? first :
                                               graph.expire;
    graph.expire = null;
    return json(
        res, 410, {error: {code: 'resyncRequired', message: 'Resync required.'}},
        location ? {location} : {});
  }
  const page = url.searchParams.has('page') ? Number(url.searchParams.get('page')) : 0;
  const items = graph.pages[page] || [];
  const answer = {value: items};
  if (page + 1 < graph.pages.length) {
    answer['@odata.nextLink'] = `${first}&page=${page + 1}`;
  } else {
    graph.issued += 1;
    answer['@odata.deltaLink'] = `${first}&token=${graph.issued}`;
  }
  json(res, 200, answer);
}

function searchApi(res) {
  if (graph.searchStatus) {
    return json(res, graph.searchStatus, {error: {code: 'Forbidden', message: 'Not for you.'}});
  }
  json(res, 200, {
    value: [{
      searchTerms: [],
      hitsContainers:
          [{hits: graph.searchHits.map((resource) => ({resource})), total: graph.searchHits.length}]
    }]
  });
}

// Answers a Graph request and returns true, or returns false for a path that is not Graph's.
export function graphRoute(req, url, body, res) {
  if (!url.pathname.startsWith('/v1.0/')) return false;
  const raw = req.url.split('?')[0];
  if (graph.refuse > 0) {
    graph.refuse -= 1;
    json(res, 401, {error: {code: 'InvalidAuthenticationToken', message: 'Expired.'}});
    return true;
  }
  if (req.method === 'GET' && url.pathname === '/v1.0/me/drive/root/delta') {
    delta(req, url, res);
  } else if (req.method === 'GET' && raw.startsWith('/v1.0/me/drive/search(')) {
    json(res, 200, {value: graph.driveItems});
  } else if (req.method === 'POST' && url.pathname === '/v1.0/search/query') {
    searchApi(res);
  } else {
    json(res, 404, {error: {code: 'itemNotFound', message: 'Not found.'}});
  }
  return true;
}

// Takes a script command and returns true, or returns false for a command that is not Graph's.
export function graphCommand(command, rest) {
  const text = rest.join(' ');
  if (command === 'delta') {
    graph.pages = JSON.parse(text);
  } else if (command === 'expire') {
    graph.expire = rest[0] || 'first';
  } else if (command === 'drive-search') {
    graph.driveItems = JSON.parse(text);
  } else if (command === 'search-api') {
    graph.searchHits = JSON.parse(text);
  } else if (command === 'search-status') {
    graph.searchStatus = Number(rest[0]);
  } else if (command === 'refuse') {
    graph.refuse = Number(rest[0]);
  } else {
    return false;
  }
  return true;
}

export function logLine(req, url, body) {
  const entry = {
    method: req.method,
    path: req.url.split('?')[0],
    query: req.url.includes('?') ? req.url.slice(req.url.indexOf('?') + 1) : '',
    authorization: req.headers.authorization !== undefined
  };
  if (req.method === 'POST') entry.body = body;
  return JSON.stringify(entry);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      console.log(logLine(req, url, body));
      if (!graphRoute(req, url, body, res)) json(res, 404, {});
    });
  });
  server.listen(0, '127.0.0.1', () => console.log(server.address().port));
  readline.createInterface({input: process.stdin})
      .on('line',
          (line) => {
            const [command, ...rest] = line.trim().split(' ');
            graphCommand(command, rest);
            console.log(JSON.stringify({done: command}));
          })
      .on('close', () => process.exit(0));
  setTimeout(() => process.exit(0), 120000).unref();
}
