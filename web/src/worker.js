// Runs the tool chain's programs for the playground, away from the page's
// thread so a long run never freezes the editor.
//
// Each program is an emscripten factory (ZelccModule, ZeldumpModule,
// ZelrunModule) over a WebAssembly module that is compiled once here and
// instantiated afresh for every run: the programs keep their state in
// globals and expect a new process each time.  Every instance has its own
// memory file system with the headers of include/ in /include and the
// work in /work, and standard input and output go through the callbacks
// below.
'use strict';
importScripts('data.js', 'zelcc.js', 'zeldump.js', 'zelrun.js');

const programs = {
  zelcc: { factory: self.ZelccModule },
  zeldump: { factory: self.ZeldumpModule },
  zelrun: { factory: self.ZelrunModule },
};

async function compileProgram(name) {
  const response = await fetch(name + '.wasm');
  if (!response.ok) throw new Error(name + '.wasm: ' + response.status + ' ' + response.statusText);
  // Compiled from the bytes rather than streamed: a server that does not
  // call .wasm files application/wasm still serves the page.
  programs[name].module = await WebAssembly.compile(await response.arrayBuffer());
}

const ready = Promise.all(Object.keys(programs).map(compileProgram));

// structgen is loaded the first time it is asked for: most visits never do.
let structgenReady = null;
function loadStructgen() {
  if (!structgenReady) {
    importScripts('structgen.js');
    programs.structgen = { factory: self.StructgenModule };
    structgenReady = compileProgram('structgen');
  }
  return structgenReady;
}

const decoder = new TextDecoder();
const encoder = new TextEncoder();

// One run of program `name` with `args` in /work.  `files` maps names in
// /work to their contents (strings or bytes); `stdin` is a string.  The
// result has the exit status, the standard output and error apart and
// interleaved as written, and the files named in `collect` that exist
// after the run.
// Each of standard output and error keeps at most this many bytes (a loop
// that prints until the instruction limit would fill the page); what
// follows is counted, and a note says so.
const kOutputCap = 1 << 20;

function runProgram(name, args, files, stdin, collect) {
  const program = programs[name];
  const input = encoder.encode(stdin || '');
  let inputPos = 0;
  const out = [], err = [], both = [];
  let outDropped = 0, errDropped = 0;
  const note = (what, n) => (n ? '\n[' + n + ' more bytes of standard ' + what + ' not shown]\n' : '');
  return new Promise((resolve) => {
    let status = null, abortReason = null, instance = null;
    const finish = () => {
      if (status === null && abortReason === null) abortReason = 'it ended without an exit status';
      const result = {
        status,
        abort: abortReason,
        stdout: decoder.decode(new Uint8Array(out)) + note('output', outDropped),
        stderr: decoder.decode(new Uint8Array(err)) + note('error', errDropped),
        output: decoder.decode(new Uint8Array(both)) + note('output', outDropped) + note('error', errDropped),
        files: {},
      };
      if (instance) {
        for (const f of collect || []) {
          try { result.files[f] = instance.FS.readFile('/work/' + f); } catch (e) { /* not written */ }
        }
      }
      resolve(result);
    };
    const config = {
      arguments: args,
      thisProgram: name,
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(program.module, imports).then((inst) => receive(inst));
        return {};
      },
      preRun: [(M) => {
        M.FS.init(
          () => (inputPos < input.length ? input[inputPos++] : null),
          (c) => {
            if (c === null) return;
            if (out.length < kOutputCap) { out.push(c); both.push(c); } else ++outDropped;
          },
          (c) => {
            if (c === null) return;
            if (err.length < kOutputCap) { err.push(c); both.push(c); } else ++errDropped;
          });
        M.FS.mkdir('/include');
        for (const [h, text] of Object.entries(ZEL_DATA.headers)) M.FS.writeFile('/include/' + h, text);
        M.FS.mkdir('/work');
        M.FS.chdir('/work');
        for (const [f, data] of Object.entries(files)) M.FS.writeFile('/work/' + f, data);
      }],
      print: () => {},
      printErr: () => {},
      onExit: (code) => { status = code; },
      onAbort: (what) => { abortReason = String(what); },
      // Called for exit() and for an exception out of main (a trap); it
      // must throw to unwind the program's stack.
      quit: (code, toThrow) => {
        if (!(toThrow && toThrow.name === 'ExitStatus')) abortReason = abortReason || String(toThrow);
        throw toThrow;
      },
    };
    program.factory(config).then((M) => {
      // main has run by the time the factory's promise is settled.
      instance = M;
      finish();
    }, (e) => {
      abortReason = abortReason || String(e);
      finish();
    });
  }).catch((e) => ({ status: null, abort: String(e), stdout: '', stderr: '', output: '', files: {} }));
}

// The compiler's messages: everything it prints after its banner line, as
// the reference page shows them.
function withoutBanner(text) {
  const nl = text.indexOf('\n');
  return nl < 0 ? '' : text.slice(nl + 1);
}

// structgen over the source as a header of type declarations: its
// messages, its status and the resource-source text it writes.
async function typeResources(request) {
  await ready;
  await loadStructgen();
  const started = performance.now();
  const r = await runProgram('structgen', ['-i', '/include', 'example.zt'], { 'example.zt': request.source }, '',
                             ['example.r']);
  const text = r.files['example.r'];
  return {
    id: request.id,
    compile: { status: r.status, messages: withoutBanner(r.stdout) + r.stderr, abort: r.abort },
    resources: text ? decoder.decode(text) : null,
    times: { compile: performance.now() - started },
  };
}

// Compiles example.zc (and the other modules of the bundle the request
// names, with its files beside them), dumps the module and, when asked,
// runs it with the others loaded after it.
async function job(request) {
  await ready;
  const started = performance.now();
  const known = request.with && Object.prototype.hasOwnProperty.call(ZEL_DATA.bundles, request.with);
  const bundle = known ? ZEL_DATA.bundles[request.with] : { files: {}, modules: [] };
  const files = Object.assign({}, bundle.files, { 'example.zc': request.source });
  const compile = (name) => runProgram('zelcc', ['-c', '-i', '/include', name], files, '',
                                       [name.replace(/\.zc$/, '.zo')]);
  const cc = await compile('example.zc');
  const reply = {
    id: request.id,
    compile: { status: cc.status, messages: withoutBanner(cc.stdout) + cc.stderr, abort: cc.abort },
    dump: null,
    run: null,
    times: { compile: performance.now() - started },
  };
  const module = cc.files['example.zo'];
  if (cc.status !== 0 || !module) return reply;
  const modules = { 'example.zo': module };
  for (const other of bundle.modules) {
    const r = await compile(other);
    const zo = other.replace(/\.zc$/, '.zo');
    if (r.status !== 0 || !r.files[zo]) {
      reply.compile = { status: r.status, messages: withoutBanner(r.stdout) + r.stderr, abort: r.abort };
      return reply;
    }
    modules[zo] = r.files[zo];
  }
  const dump = await runProgram('zeldump', ['-n', '-d', 'example.zo'], modules, '', []);
  reply.dump = dump.stdout + dump.stderr;
  if (request.run) {
    const before = performance.now();
    const args = ['-l', String(request.limit)].concat(Object.keys(modules));
    const run = await runProgram('zelrun', args, modules, request.stdin, []);
    reply.run = { status: run.status, output: run.output, abort: run.abort };
    reply.times.run = performance.now() - before;
  }
  return reply;
}

self.onmessage = (event) => {
  (event.data.tool === 'structgen' ? typeResources : job)(event.data).then((reply) => self.postMessage(reply),
                       (e) => self.postMessage({ id: event.data.id, error: String(e && e.message || e) }));
};
ready.then(() => self.postMessage({ ready: true }),
           (e) => self.postMessage({ error: 'the programs did not load: ' + String(e && e.message || e) }));
