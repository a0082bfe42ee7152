// Loopback test server for the HTTP client: plain HTTP/1.1, or TLS offering h2 and http/1.1.
//
//   node server.mjs                      plain HTTP/1.1
//   node server.mjs --tls CERT KEY       TLS; ALPN picks h2 or http/1.1
//   node server.mjs --tls CERT KEY --tls12-only   TLS 1.2 at most: a client that wants 1.3 is refused
//
// Binds 127.0.0.1 on an ephemeral port and prints the port as its first line. Events the tests
// wait for ("closed /stall") are printed as lines too. Exits when stdin closes, or after two
// minutes whatever happens.
import fs from 'node:fs';
import http from 'node:http';
import http2 from 'node:http2';

const args = process.argv.slice(2);
const tls = args[0] === '--tls';
const tls12Only = args.includes('--tls12-only');

function send(res, status, headers, body) {
  res.writeHead(status, headers);
  res.end(body);
}

// Sends `total` bytes of `unit` repeated, `size` bytes a write, waiting for the socket to drain.
function stream(res, unit, total, size, done) {
  let sent = 0;
  const piece = Buffer.from(unit.repeat(Math.ceil(size / unit.length)).slice(0, size));
  const more = () => {
    while (sent < total) {
      const n = Math.min(size, total - sent);
      sent += n;
      const ok = res.write(n === piece.length ? piece : piece.subarray(0, n));
      if (!ok) {
        res.once('drain', more);
        return;
      }
    }
    done();
  };
  more();
}

const samples = {
  latin1: Buffer.from([0x63, 0x61, 0x66, 0xe9, 0x20, 0x80]), // "café €" in windows-1252
  sjis: Buffer.from([0x93, 0xfa, 0x96, 0x7b]),                // "日本"
  utf16: Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from('hi ✓', 'utf16le')]),
  utf8: Buffer.from('plain ✓', 'utf8'),
};

function handle(req, res, body) {
  const url = new URL(req.url, 'http://localhost');
  const q = (name, fallback) => url.searchParams.get(name) ?? fallback;
  const path = url.pathname;

  if (path === '/echo') {
    const headers = [];
    for (let i = 0; i < req.rawHeaders.length; i += 2) {
      if (!req.rawHeaders[i].startsWith(':')) headers.push([req.rawHeaders[i].toLowerCase(), req.rawHeaders[i + 1]]);
    }
    return send(res, 200, { 'content-type': 'application/json' }, JSON.stringify({
      method: req.method, url: req.url, version: req.httpVersion, headers,
      body: body.toString('latin1'), peer: `${req.socket.remotePort}`,
    }));
  }
  if (path.startsWith('/status/')) {
    const status = Number(path.slice('/status/'.length));
    const headers = { 'content-type': q('type', 'text/plain') };
    if (q('retry-after')) headers['retry-after'] = q('retry-after');
    if (q('request-id')) headers['x-request-id'] = q('request-id');
    return send(res, status, headers, status === 204 || status === 304 ? undefined : q('body', ''));
  }
  if (path === '/charset') {
    const type = q('type', '');
    return send(res, Number(q('status', '400')), type ? { 'content-type': type } : {}, samples[q('sample', 'utf8')]);
  }
  if (path === '/sized') {
    // `bytes` bytes of `fill` (or one multi-byte character straddling the 64 KiB mark).
    const status = Number(q('status', '500'));
    res.writeHead(status, { 'content-type': q('type', 'text/plain; charset=utf-8') });
    const total = Number(q('bytes', '0'));
    if (q('straddle')) {
      res.write(Buffer.alloc(65535, 'a'));
      return res.end(Buffer.from('€tail', 'utf8'));
    }
    return stream(res, q('fill', 'e'), total, 65536, () => res.end());
  }
  if (path === '/reset') {
    // Headers, then `bytes` of a longer promised body, then the connection breaks.
    res.writeHead(Number(q('status', '200')), { 'content-type': q('type', 'text/event-stream'), 'content-length': '1000000' });
    const partial = q('partial', '');
    if (partial) res.write(partial); else res.flushHeaders();
    return setTimeout(() => (req.stream ? req.stream.close(http2.constants.NGHTTP2_INTERNAL_ERROR) : req.socket.destroy()), 30);
  }
  if (path === '/redirect-to') return send(res, 302, { location: q('url', '/echo') }, 'moved');
  if (path.startsWith('/redirect/')) {
    const left = Number(path.slice('/redirect/'.length));
    return send(res, 302, { location: left > 1 ? `/redirect/${left - 1}` : '/echo' }, 'moved');
  }
  if (path === '/sse') {
    res.writeHead(Number(q('status', '200')), { 'content-type': q('type', 'text/event-stream; charset=utf-8'), 'x-request-id': 'sse-1' });
    const events = Number(q('events', '3'));
    for (let i = 0; i < events; i++) res.write(`data: {"n":${i}}\n\n`);
    return res.end();
  }
  if (path === '/sse-tiny') {
    // Events written a few bytes at a time, so the body arrives in many small pieces.
    res.writeHead(200, { 'content-type': 'text/event-stream' });
    const total = Number(q('events', '1000'));
    let i = 0;
    const next = () => {
      for (let burst = 0; burst < 50 && i < total; burst++, i++) {
        const event = `data: {"i":${i},"pad":"${'x'.repeat(40)}"}\n\n`;
        for (let at = 0; at < event.length; at += 7) res.write(event.slice(at, at + 7));
      }
      if (i < total) setImmediate(next); else res.end();
    };
    return next();
  }
  if (path === '/stall') {
    res.writeHead(200, { 'content-type': 'text/event-stream' });
    if (q('silent')) res.flushHeaders(); else res.write('data: first\n\n');
    res.on('close', () => { if (!res.writableFinished) console.log('closed /stall'); });
    return; // never ends
  }
  if (path === '/paced') {
    // `comments` keep-alive comment lines, one every `every` ms, then `body` and a clean end.
    res.writeHead(200, { 'content-type': 'text/event-stream', 'x-request-id': 'paced-1' });
    res.flushHeaders();
    let left = Number(q('comments', '0'));
    const tick = () => {
      if (left-- > 0) {
        res.write(': keep-alive\n\n');
        return setTimeout(tick, Number(q('every', '100')));
      }
      res.end(q('body', ''));
    };
    return setTimeout(tick, Number(q('every', '100')));
  }
  if (path === '/big') {
    res.writeHead(200, { 'content-type': q('type', 'text/event-stream') });
    const line = 'data: ' + 'x'.repeat(1018) + '\n\n';
    return stream(res, line, Number(q('bytes', '10485760')), 65536, () => res.end());
  }
  if (path === '/wide') {
    // `events` text deltas of `size` letters each in the reply pump tests' event form, then the
    // end, all written at once.
    res.writeHead(200, { 'content-type': 'text/event-stream' });
    const events = Number(q('events', '6'));
    const size = Number(q('size', '20000'));
    for (let i = 0; i < events; i++) {
      const delta = String.fromCharCode(97 + (i % 26)).repeat(size);
      res.write(`data: {"type":"text","index":0,"delta":"${delta}"}\n\n`);
    }
    return res.end('data: {"type":"end"}\n\n');
  }
  if (path === '/raw') {
    // Exactly the bytes given (`body` as UTF-8 text or `hex`), `chunk` bytes a write with a pause
    // between writes, then a clean end. Extra headers come as `h=name:value`.
    const headers = { 'content-type': q('type', 'text/event-stream') };
    for (const h of url.searchParams.getAll('h')) {
      const colon = h.indexOf(':');
      headers[h.slice(0, colon)] = h.slice(colon + 1);
    }
    res.writeHead(Number(q('status', '200')), headers);
    const bytes = url.searchParams.has('hex') ? Buffer.from(q('hex'), 'hex') : Buffer.from(q('body', ''), 'utf8');
    const size = Number(q('chunk', '0')) || bytes.length || 1;
    let at = 0;
    const next = () => {
      if (at >= bytes.length) return res.end();
      res.write(bytes.subarray(at, at + size));
      at += size;
      setTimeout(next, 1);
    };
    return next();
  }
  if (path === '/trailers') {
    res.writeHead(200, { 'content-type': 'text/event-stream', trailer: 'x-checksum' });
    res.write('data: one\n\n');
    res.addTrailers({ 'x-checksum': 'abc' });
    return res.end('data: two\n\n');
  }
  return send(res, 404, { 'content-type': 'text/plain' }, 'no such route');
}

function onRequest(req, res) {
  const parts = [];
  req.on('data', (c) => parts.push(c));
  req.on('end', () => handle(req, res, Buffer.concat(parts)));
}

const server = tls
  ? http2.createSecureServer({
    cert: fs.readFileSync(args[1]), key: fs.readFileSync(args[2]), allowHTTP1: true,
    ...(tls12Only ? { maxVersion: 'TLSv1.2' } : {}),
  }, onRequest)
  : http.createServer(onRequest);

server.listen(0, '127.0.0.1', () => console.log(server.address().port));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
setTimeout(() => process.exit(0), 120_000).unref();
