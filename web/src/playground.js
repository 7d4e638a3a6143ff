// The playground: an editor over example.zc, the compiler's messages
// listed and marked on their lines, the disassembly, and the program's
// output, all from the programs running in worker.js.
//
// A link to a program is the page with the fragment
//   #src=BASE64URL[&stdin=BASE64URL][&with=FOLDER][&run=0]
// (UTF-8 text in base64url): the program is compiled, and run unless
// run=0, when the page opens or the fragment changes.  with= names a
// folder of examples/ whose headers and other modules come with it.
'use strict';
(function () {
  const $ = (id) => document.getElementById(id);
  const source = $('source'), highlightEl = $('highlight'), gutter = $('gutter');
  const diagnostics = $('diagnostics'), output = $('output'), dump = $('dump');
  const stdinBox = $('stdin'), limitBox = $('limit'), statusEl = $('status'), exitEl = $('exit');
  const runButton = $('run'), compileButton = $('compile'), structgenButton = $('structgen'), withEl = $('with');
  const dumpTitle = $('dump-title');
  // The bundle of files that comes with the program (a folder of examples/), or null.
  let bundle = null;
  function setBundle(name) {
    bundle = name && Object.prototype.hasOwnProperty.call(ZEL_DATA.bundles, name) ? name : null;
    withEl.textContent = bundle ? 'with ' + Object.keys(ZEL_DATA.bundles[bundle].files).join(', ') +
                                  ' of examples/' + bundle + ' (modules loaded after it: ' +
                                  (ZEL_DATA.bundles[bundle].modules.join(', ') || 'none') + ')' : '';
    $('drop-with').hidden = !bundle;
  }
  $('drop-with').addEventListener('click', () => setBundle(null));

  // A run that takes longer than this is stopped by ending the worker (the
  // instruction limit stops a loop first unless it is set very high).  The
  // body's data-wall-clock-ms, when set, replaces it.
  const kWallClockMs = 30000;
  const wallClockMs = () => Number(document.body.dataset.wallClockMs) || kWallClockMs;

  // ---- base64url of UTF-8 text ----
  function encode64(text) {
    const bytes = new TextEncoder().encode(text);
    let bin = '';
    for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(bin).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }
  function decode64(text) {
    const b64 = text.replace(/-/g, '+').replace(/_/g, '/');
    const bin = atob(b64 + '==='.slice((b64.length + 3) % 4));
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; ++i) bytes[i] = bin.charCodeAt(i);
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  }

  // ---- the editor: a textarea over its highlighted copy ----
  let marks = new Map();  // line -> {kind, messages}
  function renderEditor() {
    const text = source.value;
    // A final newline needs a line of its own in the copy to keep heights equal.
    highlightEl.innerHTML = zelHighlight(text) + '\n';
    const lines = text.split('\n').length;
    let html = '';
    for (let n = 1; n <= lines; ++n) {
      const m = marks.get(n);
      if (m) {
        html += '<div class="line diag-' + m.kind + '" data-line="' + n + '" title="' +
                zelEscapeHtml(m.messages.join('\n')).replace(/"/g, '&quot;') + '">' + n + '</div>';
      } else {
        html += '<div class="line">' + n + '</div>';
      }
    }
    gutter.innerHTML = html;
    syncScroll();
  }
  function syncScroll() {
    highlightEl.parentElement.scrollTop = source.scrollTop;
    highlightEl.parentElement.scrollLeft = source.scrollLeft;
    gutter.scrollTop = source.scrollTop;
  }
  source.addEventListener('input', () => { marks = new Map(); renderEditor(); });
  source.addEventListener('scroll', syncScroll);
  source.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      start(!e.shiftKey);
    } else if (e.key === 'Tab' && !e.shiftKey && !e.ctrlKey && !e.altKey) {
      e.preventDefault();
      document.execCommand('insertText', false, '    ');
    } else if (e.key === 'Enter' && !e.shiftKey && !e.altKey) {
      // A new line keeps the indentation of the one it breaks, one step
      // more after an opening brace.  (execCommand keeps the undo history.)
      e.preventDefault();
      const before = source.value.slice(0, source.selectionStart);
      const line = before.slice(before.lastIndexOf('\n') + 1);
      const indent = /^[ \t]*/.exec(line)[0] + (/\{\s*$/.test(line) ? '    ' : '');
      document.execCommand('insertText', false, '\n' + indent);
    }
  });
  function setSource(text) {
    source.value = text;
    marks = new Map();
    renderEditor();
  }
  function goToLine(n) {
    const lines = source.value.split('\n');
    let pos = 0;
    for (let i = 0; i < n - 1 && i < lines.length; ++i) pos += lines[i].length + 1;
    source.focus();
    source.setSelectionRange(pos, pos + (lines[n - 1] || '').length);
    const lineHeight = source.scrollHeight / Math.max(lines.length, 1);
    source.scrollTop = Math.max(0, (n - 3) * lineHeight);
  }

  // ---- the compiler's messages ----
  // example.zc(LINE): message, example.zc(LINE) : warning: message (and
  // example.zt, structgen's name for the source)
  const kMessage = /^example\.z[ct]\((\d+)\)( ?: warning:)?/;
  function showDiagnostics(text) {
    diagnostics.textContent = '';
    marks = new Map();
    for (const line of text.split(/(?<=\n)/)) {
      if (line === '') continue;
      const el = document.createElement('span');
      el.textContent = line;
      const m = kMessage.exec(line);
      if (m) {
        const n = Number(m[1]), kind = m[2] ? 'warning' : 'error';
        el.className = 'diag diag-' + kind;
        el.dataset.line = String(n);
        el.addEventListener('click', () => goToLine(n));
        const mark = marks.get(n) || { kind, messages: [] };
        if (kind === 'error') mark.kind = 'error';
        mark.messages.push(line.trimEnd());
        marks.set(n, mark);
      } else {
        el.className = 'diag';
      }
      diagnostics.appendChild(el);
    }
    renderEditor();
  }

  // ---- the worker ----
  let worker = null, nextId = 1, pending = null, timer = null, workerReady = null;
  function startWorker() {
    worker = new Worker('worker.js');
    workerReady = new Promise((resolve, reject) => {
      worker.onmessage = (e) => {
        const msg = e.data;
        if (msg.ready) { resolve(); return; }
        if (msg.id === undefined && msg.error) { reject(new Error(msg.error)); return; }
        if (pending && msg.id === pending.id) {
          clearTimeout(timer);
          const p = pending;
          pending = null;
          p.resolve(msg);
        }
      };
      worker.onerror = (e) => { e.preventDefault(); reject(new Error(e.message || 'the worker failed')); };
    });
    return workerReady;
  }
  function request(job) {
    const ms = wallClockMs();
    return new Promise((resolve) => {
      job.id = nextId++;
      pending = { id: job.id, resolve };
      timer = setTimeout(() => {
        // A run that never ends: the worker goes, a fresh one takes over.
        worker.terminate();
        pending = null;
        resolve({ id: job.id, timedOut: ms });
        startWorker();
      }, ms);
      worker.postMessage(job);
    });
  }

  function setBusy(busy) {
    runButton.disabled = busy;
    compileButton.disabled = busy;
    structgenButton.disabled = busy;
    document.body.dataset.state = busy ? 'running' : 'done';
  }

  // run: true (compile and run), false (compile), or 'structgen'.
  async function start(run) {
    if (pending) return;
    setBusy(true);
    const structgen = run === 'structgen';
    statusEl.textContent = structgen ? 'Running structgen...' : run ? 'Compiling and running...' : 'Compiling...';
    output.textContent = '';
    exitEl.textContent = '';
    const limit = Math.max(1, Math.floor(Number(limitBox.value)) || 1);
    let reply;
    try {
      await workerReady;
      reply = await request(structgen ? { tool: 'structgen', source: source.value }
                                      : { source: source.value, stdin: stdinBox.value, limit, run: !!run, with: bundle });
    } catch (e) {
      reply = { error: String(e.message || e) };
    }
    if (reply.timedOut) {
      statusEl.textContent = 'Stopped: the run took longer than ' + reply.timedOut / 1000 + ' s.';
    } else if (reply.error) {
      statusEl.textContent = 'Error: ' + reply.error;
    } else {
      const tool = structgen ? 'structgen' : 'zelcc';
      showDiagnostics(reply.compile.messages + (reply.compile.abort ? tool + ' stopped: ' + reply.compile.abort + '\n' : ''));
      dumpTitle.textContent = structgen ? 'Type resources (structgen example.zt)' : 'Disassembly (zeldump -n -d)';
      dump.textContent = (structgen ? reply.resources : reply.dump) || '';
      if (structgen) {
        exitEl.textContent = 'structgen: exit status ' + reply.compile.status;
        statusEl.textContent = 'structgen ran in ' + reply.times.compile.toFixed(0) + ' ms.';
      } else if (reply.compile.status !== 0) {
        statusEl.textContent = 'Compilation failed.';
      } else if (reply.run) {
        output.textContent = reply.run.output + (reply.run.abort ? 'zelrun stopped: ' + reply.run.abort + '\n' : '');
        exitEl.textContent = 'exit status ' + reply.run.status;
        statusEl.textContent = 'Compiled in ' + reply.times.compile.toFixed(0) + ' ms, ran in ' +
                               reply.times.run.toFixed(0) + ' ms.';
      } else {
        statusEl.textContent = 'Compiled in ' + reply.times.compile.toFixed(0) + ' ms.';
      }
    }
    document.body.dataset.runs = String(Number(document.body.dataset.runs || 0) + 1);
    setBusy(false);
  }

  // ---- examples, share links ----
  const examples = $('examples');
  const groups = new Map();
  ZEL_DATA.examples.forEach((ex, i) => {
    let group = groups.get(ex.group);
    if (!group) {
      group = document.createElement('optgroup');
      group.label = ex.group;
      examples.appendChild(group);
      groups.set(ex.group, group);
    }
    const option = document.createElement('option');
    option.value = String(i);
    option.textContent = ex.name;
    group.appendChild(option);
  });
  examples.addEventListener('change', () => {
    const ex = ZEL_DATA.examples[Number(examples.value)];
    if (!ex) return;
    setSource(ex.source);
    setBundle(ex.with);
    stdinBox.value = ex.stdin || '';
    diagnostics.textContent = '';
    output.textContent = '';
    dump.textContent = '';
    exitEl.textContent = '';
    if (ex.tool === 'structgen') statusEl.textContent = 'A header of type declarations: press structgen.';
  });

  function shareLink() {
    let fragment = 'src=' + encode64(source.value);
    if (stdinBox.value) fragment += '&stdin=' + encode64(stdinBox.value);
    if (bundle) fragment += '&with=' + encodeURIComponent(bundle);
    return location.href.replace(/#.*$/, '') + '#' + fragment;
  }
  $('share').addEventListener('click', () => {
    const link = shareLink();
    history.replaceState(null, '', link);
    const box = $('share-link');
    box.hidden = false;
    box.value = link;
    box.select();
    if (navigator.clipboard) navigator.clipboard.writeText(link).catch(() => {});
  });

  // The program a fragment names, or null.
  function fromFragment() {
    const params = new URLSearchParams(location.hash.replace(/^#/, ''));
    if (!params.has('src')) return null;
    try {
      return {
        source: decode64(params.get('src')),
        stdin: params.has('stdin') ? decode64(params.get('stdin')) : '',
        with: params.get('with'),
        run: params.get('run') !== '0',
      };
    } catch (e) {
      statusEl.textContent = 'The link does not hold a program (bad base64url or UTF-8).';
      return null;
    }
  }
  function openFragment() {
    const program = fromFragment();
    if (!program) return false;
    setSource(program.source);
    setBundle(program.with);
    stdinBox.value = program.stdin;
    start(program.run);
    return true;
  }
  window.addEventListener('hashchange', openFragment);

  runButton.addEventListener('click', () => start(true));
  compileButton.addEventListener('click', () => start(false));
  structgenButton.addEventListener('click', () => start('structgen'));

  const hello = ZEL_DATA.examples.find((ex) => ex.name === 'hello.zc');
  setSource(hello ? hello.source : '');
  startWorker().then(() => {
    statusEl.textContent = 'Ready.';
    setBusy(false);
    openFragment();
  }, (e) => {
    statusEl.textContent = 'Error: ' + e.message;
    document.body.dataset.state = 'failed';
  });
})();
