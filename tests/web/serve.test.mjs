// web/serve.mjs, the static server of the site for trying it and for the
// browser tests: what it serves, with what type, and what it refuses
// without stopping.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { serve } from '../../web/serve.mjs';

let dir, server, port;
before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zel-serve-'));
  fs.writeFileSync(path.join(dir, 'index.html'), '<p>index</p>');
  fs.writeFileSync(path.join(dir, 'a.wasm'), Buffer.from([0, 0x61, 0x73, 0x6d]));
  fs.writeFileSync(path.join(os.tmpdir(), 'zel-serve-outside.txt'), 'outside');
  server = await serve(dir, 0);
  port = server.address().port;
});
after(async () => {
  await new Promise((resolve) => server.close(resolve));
  fs.rmSync(dir, { recursive: true, force: true });
});

// A raw request: the path is sent as written, not normalized by a client.
function get(rawPath) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: rawPath }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, type: res.headers['content-type'],
                                    body: Buffer.concat(chunks).toString('latin1') }));
    });
    req.on('error', reject);
    req.end();
  });
}

test('serves the site\'s files with their types, and refuses what is not one', async () => {
  const outside = '/' + path.relative(dir, path.join(os.tmpdir(), 'zel-serve-outside.txt'));
  const cases = [
    { path: '/', status: 200, type: 'text/html; charset=utf-8', body: '<p>index</p>' },
    { path: '/a.wasm', status: 200, type: 'application/wasm' },
    { path: '/missing.js', status: 404 },
    { path: '/%E0%A4%A', status: 400 },                 // bad percent-encoding
    { path: '/index.html%00.js', status: 400 },          // a NUL in the name
    { path: outside, status: 404 },                     // ../ is resolved below the site
    { path: '/..%2f' + path.basename(os.tmpdir()) + '%2fzel-serve-outside.txt', status: 404 },
  ];
  for (const c of cases) {
    const r = await get(c.path);
    assert.equal(r.status, c.status, c.path);
    if (c.type) assert.equal(r.type, c.type, c.path);
    if (c.body) assert.equal(r.body, c.body, c.path);
    assert.notEqual(r.body, 'outside', c.path);
  }
  // Still serving after all of them.
  assert.equal((await get('/')).status, 200);
});
