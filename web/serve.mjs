// A static file server for the built site, for trying it and for the
// browser tests (any other static server does as well):
//
//   node web/serve.mjs [DIR] [PORT]     (defaults: build/web, 8080)
//
// It listens on 127.0.0.1 only.  PORT 0 takes a free port; the first line
// printed is "serving DIR at http://127.0.0.1:PORT/".
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.wasm': 'application/wasm', '.json': 'application/json',
  '.png': 'image/png', '.svg': 'image/svg+xml',
};

export function serve(dir, port = 0) {
  const rootDir = path.resolve(dir);
  const server = http.createServer((req, res) => {
    let name;
    try {
      name = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (name.endsWith('/')) name += 'index.html';
    const file = path.join(rootDir, path.normalize(name));
    if (name.includes('\0') || !file.startsWith(rootDir + path.sep)) {
      res.writeHead(400).end();
      return;
    }
    fs.readFile(file, (err, data) => {
      if (err) {
        res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
        return;
      }
      res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' }).end(data);
    });
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const dir = process.argv[2] || path.join(here, '..', 'build', 'web');
  const server = await serve(dir, Number(process.argv[3] ?? 8080));
  console.log('serving ' + dir + ' at http://127.0.0.1:' + server.address().port + '/');
}
