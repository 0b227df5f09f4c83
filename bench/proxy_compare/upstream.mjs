// The upstream both proxies forward to: plain HTTP/1.1 on one port, TLS with HTTP/2 and HTTP/1.1
// (ALPN) on another, both on 127.0.0.1 only. Several processes share each port so that the upstream
// is not what limits the proxies. Prints {"plain":P,"tls":P} once every process listens.
//   node upstream.mjs --cert FILE --key FILE [--processes N]
import cluster from 'node:cluster';
import fs from 'node:fs';
import http from 'node:http';
import http2 from 'node:http2';
import net from 'node:net';

const kBody = Buffer.from('ok '.repeat(32) + '\n');

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

function answer(req, res) {
  // The request body (if any) is read and dropped before the answer.
  req.resume();
  req.on('end', () => {
    res.writeHead(200, { 'content-type': 'text/plain', 'content-length': kBody.length });
    res.end(kBody);
  });
}

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

if (cluster.isPrimary) {
  const processes = Number(option('--processes', '2'));
  const ports = { plain: await freePort(), tls: await freePort() };
  // Each process accepts on the shared sockets itself.
  cluster.schedulingPolicy = cluster.SCHED_NONE;
  let listening = 0;
  for (let i = 0; i < processes; ++i) {
    const child = cluster.fork({ UPSTREAM_PORTS: JSON.stringify(ports) });
    child.on('message', (message) => {
      if (message === 'listening' && ++listening === processes) console.log(JSON.stringify(ports));
    });
  }
  cluster.on('exit', (child, code) => {
    if (code !== 0) console.error(`upstream process ${child.process.pid} ended with ${code}`);
  });
  const stop = () => {
    for (const child of Object.values(cluster.workers)) child.kill();
    process.exit(0);
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
} else {
  const ports = JSON.parse(process.env.UPSTREAM_PORTS);
  const plain = http.createServer({ keepAliveTimeout: 60000 }, answer);
  const secure = http2.createSecureServer(
    {
      cert: fs.readFileSync(option('--cert')),
      key: fs.readFileSync(option('--key')),
      allowHTTP1: true,
      settings: { maxConcurrentStreams: 1000 },
    },
    answer,
  );
  secure.keepAliveTimeout = 60000;
  let ready = 0;
  const listened = () => {
    if (++ready === 2) process.send('listening');
  };
  plain.listen(ports.plain, '127.0.0.1', listened);
  secure.listen(ports.tls, '127.0.0.1', listened);
}
