// A small client of the Language Server Protocol over a server's standard
// input and output, with node's own modules only: it frames and unframes
// messages, matches answers to requests, hands notifications to waiters,
// and answers the server's own requests (progress, registration,
// configuration) so that a server never waits on it.
//
//   const { LspClient } = require('./client');
//   const c = new LspClient('zells', [], { cwd });
//   await c.initialize(rootUri, initializationOptions);
//   c.notify('textDocument/didOpen', { textDocument: {...} });
//   const d = await c.waitFor('textDocument/publishDiagnostics', (p) => p.uri === uri);
//   const hover = await c.request('textDocument/hover', {...});
//   await c.shutdown();
'use strict';

const { spawn } = require('child_process');
const fs = require('fs');

class LspClient {
  constructor(command, args = [], options = {}) {
    this.child = spawn(command, args, { cwd: options.cwd, env: options.env || process.env,
                                       stdio: ['pipe', 'pipe', options.stderr || 'ignore'] });
    this.pid = this.child.pid;
    this.nextId = 1;
    this.pending = new Map();  // request id -> { resolve, reject, method }
    this.waiters = [];         // { method, test, resolve, reject, timer }
    this.log = options.log;    // called with every notification (method, params)
    this.buffer = Buffer.alloc(0);
    this.exited = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve({ code, signal })));
    this.child.on('error', (e) => this.fail(e));
    this.exited.then(({ code, signal }) => this.fail(new Error(`${command} ended (status ${code}, signal ${signal})`)));
    this.child.stdout.on('data', (chunk) => this.receive(chunk));
    this.child.stdin.on('error', () => {});
  }

  fail(error) {
    for (const p of this.pending.values()) p.reject(error);
    this.pending.clear();
    for (const w of this.waiters) { clearTimeout(w.timer); w.reject(error); }
    this.waiters = [];
    this.dead = error;
  }

  send(message) {
    const body = Buffer.from(JSON.stringify({ jsonrpc: '2.0', ...message }), 'utf8');
    // One write a frame: the server reads it whole, as from an editor.
    this.child.stdin.write(Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`, 'ascii'), body]));
  }

  receive(chunk) {
    this.buffer = Buffer.concat([this.buffer, chunk]);
    for (;;) {
      const end = this.buffer.indexOf('\r\n\r\n');
      if (end < 0) return;
      const header = this.buffer.subarray(0, end).toString('ascii');
      const m = /Content-Length:\s*(\d+)/i.exec(header);
      if (!m) throw new Error(`a frame without Content-Length: ${header}`);
      const length = Number(m[1]);
      if (this.buffer.length < end + 4 + length) return;
      const body = this.buffer.subarray(end + 4, end + 4 + length).toString('utf8');
      this.buffer = this.buffer.subarray(end + 4 + length);
      this.dispatch(JSON.parse(body));
    }
  }

  dispatch(msg) {
    if (msg.method && msg.id !== undefined) return this.answerServer(msg);
    if (msg.method) {
      if (this.log) this.log(msg.method, msg.params);
      const i = this.waiters.findIndex((w) => w.method === msg.method && w.test(msg.params));
      if (i >= 0) {
        const [w] = this.waiters.splice(i, 1);
        clearTimeout(w.timer);
        w.resolve(msg.params);
      }
      return;
    }
    const p = this.pending.get(msg.id);
    if (!p) return;
    this.pending.delete(msg.id);
    if (msg.error) p.reject(Object.assign(new Error(`${p.method}: ${msg.error.message}`), { code: msg.error.code }));
    else p.resolve(msg.result);
  }

  // The server's requests get the answers an editor that offers nothing
  // more would give.
  answerServer(msg) {
    let result = null;
    if (msg.method === 'workspace/configuration') result = (msg.params.items || []).map(() => null);
    else if (msg.method === 'workspace/workspaceFolders') result = this.folders || null;
    this.send({ id: msg.id, result });
  }

  request(method, params) {
    if (this.dead) return Promise.reject(this.dead);
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.send({ id, method, params });
    });
  }

  notify(method, params) {
    this.send({ method, params });
  }

  // The next notification of this method whose parameters pass test,
  // counted from now.
  waitFor(method, test = () => true, timeoutMs = 600000) {
    if (this.dead) return Promise.reject(this.dead);
    return new Promise((resolve, reject) => {
      const w = { method, test, resolve, reject };
      w.timer = setTimeout(() => {
        this.waiters.splice(this.waiters.indexOf(w), 1);
        reject(new Error(`no ${method} within ${timeoutMs} ms`));
      }, timeoutMs);
      this.waiters.push(w);
    });
  }

  async initialize(rootUri, initializationOptions, capabilities = {}) {
    this.folders = rootUri ? [{ uri: rootUri, name: 'root' }] : null;
    const caps = {
      textDocument: {
        synchronization: { didSave: true, dynamicRegistration: false },
        publishDiagnostics: { relatedInformation: true, versionSupport: true },
        hover: { contentFormat: ['markdown', 'plaintext'] },
        completion: { completionItem: { snippetSupport: false, documentationFormat: ['markdown', 'plaintext'] } },
      },
      general: { positionEncodings: ['utf-16'] },
      ...capabilities,
    };
    const result = await this.request('initialize', {
      processId: process.pid, rootUri: rootUri || null, workspaceFolders: this.folders,
      capabilities: caps, initializationOptions,
    });
    this.notify('initialized', {});
    return result;
  }

  // Resident memory of the server process in KiB: now and its peak.
  memory() {
    const status = fs.readFileSync(`/proc/${this.pid}/status`, 'utf8');
    const kib = (field) => Number((new RegExp(`^${field}:\\s*(\\d+)`, 'm').exec(status) || [])[1] || 0);
    return { rss: kib('VmRSS'), peak: kib('VmHWM') };
  }

  async shutdown(timeoutMs = 10000) {
    const timer = setTimeout(() => this.child.kill('SIGKILL'), timeoutMs);
    try {
      await this.request('shutdown', null);
      this.notify('exit', null);
    } catch (e) {
      this.child.kill('SIGKILL');
    }
    const status = await this.exited;
    clearTimeout(timer);
    return status;
  }
}

module.exports = { LspClient };
