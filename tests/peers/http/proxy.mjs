// Loopback forward proxy for the HTTP client's proxy tests: absolute-form requests are
// forwarded (the reply gains "via: corvella-test-proxy"), CONNECT opens a tunnel. Prints its
// port first, then one line per request ("GET http://...", "CONNECT host:port"). Exits when
// stdin closes, or after two minutes.
import http from 'node:http';
import net from 'node:net';

const server = http.createServer((req, res) => {
  console.log(`${req.method} ${req.url}`);
  const target = new URL(req.url);
  const upstream = http.request({
    host: target.hostname, port: target.port, path: target.pathname + target.search,
    method: req.method, headers: req.headers,
  }, (reply) => {
    res.writeHead(reply.statusCode, { ...reply.headers, via: 'corvella-test-proxy' });
    reply.pipe(res);
  });
  upstream.on('error', () => { res.writeHead(502); res.end(); });
  req.pipe(upstream);
});

server.on('connect', (req, client, head) => {
  console.log(`CONNECT ${req.url}`);
  const [host, port] = req.url.split(':');
  const upstream = net.connect(Number(port), host, () => {
    client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
    upstream.write(head);
    upstream.pipe(client);
    client.pipe(upstream);
  });
  upstream.on('error', () => client.destroy());
  client.on('error', () => upstream.destroy());
});

server.listen(0, '127.0.0.1', () => console.log(server.address().port));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
setTimeout(() => process.exit(0), 120_000).unref();
