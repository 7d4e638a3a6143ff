// Assembles the static site of the playground and the dialect's reference:
//
//   node web/build.mjs --root REPO --wasm DIR --out DIR
//
// DIR of --wasm holds the WebAssembly build of the programs (zelcc.js and
// zelcc.wasm, ...).  The output is plain files: index.html (the
// playground), reference.html (docs/dialect.md, each example with a Run
// link into the playground), the scripts, the programs and data.js (the
// headers of include/, the examples to pick from and the files that come
// with them).
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, a, i, all) => {
  if (a.startsWith('--')) pairs.push([a.slice(2), all[i + 1]]);
  return pairs;
}, []));
const root = path.resolve(args.root || path.join(here, '..'));
const wasmDir = path.resolve(args.wasm || path.join(root, 'build/wasm/bin'));
const out = path.resolve(args.out || path.join(root, 'build/web'));

vm.runInThisContext(fs.readFileSync(path.join(here, 'src/highlight.js'), 'utf8'));
const highlight = globalThis.zelHighlight, escapeHtml = globalThis.zelEscapeHtml;

// ---- the reference's examples (the fences the docs test reads) ----
// "```zel" is compiled and the next block, "```messages", is what the
// compiler prints; "```zel run" is run and "```output" is its output.
function fencedBlocks(text) {
  const blocks = [];
  let open = null;
  text.split('\n').forEach((line, i) => {
    if (line.startsWith('```')) {
      if (open) { blocks.push(open); open = null; } else open = { info: line.slice(3), text: '', line: i + 1 };
    } else if (open) {
      open.text += line + '\n';
    }
  });
  return blocks;
}

function referenceExamples(markdown) {
  const blocks = fencedBlocks(markdown);
  const lines = markdown.split('\n');
  const examples = [];
  blocks.forEach((b, i) => {
    if (b.info !== 'zel' && b.info !== 'zel run') return;
    const run = b.info === 'zel run';
    const next = blocks[i + 1];
    let heading = '';
    for (let n = b.line - 1; n >= 0; --n) {
      const m = /^#{2,4}\s+(.*)/.exec(lines[n]);
      if (m) { heading = m[1].replace(/`/g, ''); break; }
    }
    examples.push({
      group: 'the dialect (docs/dialect.md)',
      name: heading + ' (line ' + b.line + ')',
      source: b.text,
      run,
      expect: next && next.info === (run ? 'output' : 'messages') ? next.text : null,
      line: b.line,
    });
  });
  return examples;
}

// ---- a small Markdown renderer: what docs/dialect.md uses ----
function inline(text) {
  let html = '';
  const re = /`([^`]+)`|\*\*([^*]+)\*\*|\*([^*\s][^*]*)\*|\[([^\]]+)\]\(([^)\s]+)\)/g;
  let last = 0, m;
  while ((m = re.exec(text)) !== null) {
    html += escapeHtml(text.slice(last, m.index));
    if (m[1] !== undefined) html += '<code>' + escapeHtml(m[1]) + '</code>';
    else if (m[2] !== undefined) html += '<strong>' + inline(m[2]) + '</strong>';
    else if (m[3] !== undefined) html += '<em>' + inline(m[3]) + '</em>';
    else html += '<a href="' + escapeHtml(linkTarget(m[5])) + '">' + inline(m[4]) + '</a>';
    last = m.index + m[0].length;
  }
  return html + escapeHtml(text.slice(last));
}

function linkTarget(href) {
  if (/^[a-z]+:/i.test(href)) return /^(https?|mailto):/i.test(href) ? href : '#';
  if (href.startsWith('#')) return href;
  return href === 'dialect.md' ? 'reference.html' : href;
}

function slug(text) {
  return text.toLowerCase().replace(/`/g, '').replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '');
}

function tableCells(line) {
  return line.trim().replace(/^\|/, '').replace(/\|$/, '').split(/(?<!\\)\|/).map((c) => c.trim());
}

// The playground's link for an example: its source in the fragment, and
// run=0 for one that is only compiled.
function playgroundLink(example) {
  const b64 = Buffer.from(example.source, 'utf8').toString('base64url');
  return 'index.html#src=' + b64 + (example.run ? '' : '&run=0');
}

function renderMarkdown(markdown, examples) {
  const lines = markdown.split('\n');
  const byLine = new Map(examples.map((e) => [e.line, e]));
  let html = '', para = [], i = 0;
  const flush = () => {
    if (para.length) html += '<p>' + inline(para.join(' ')) + '</p>\n';
    para = [];
  };
  while (i < lines.length) {
    const line = lines[i];
    if (line.startsWith('```')) {
      flush();
      const info = line.slice(3), start = i + 1;
      let body = '';
      for (++i; i < lines.length && !lines[i].startsWith('```'); ++i) body += lines[i] + '\n';
      ++i;
      const example = byLine.get(start);
      if (example) {
        html += '<div class="example" data-line="' + start + '" data-kind="' + (example.run ? 'run' : 'compile') + '">' +
                '<a class="run" href="' + escapeHtml(playgroundLink(example)) + '">Run</a>' +
                '<pre><code class="zel">' + highlight(body) + '</code></pre></div>\n';
      } else if (info === 'messages' || info === 'output') {
        const label = (info === 'messages' ? 'the compiler says' : 'the program prints') + (body === '' ? ' nothing' : '');
        html += '<pre class="expected" data-label="' + label + '" data-expect="' + info + '"><code>' +
                escapeHtml(body) + '</code></pre>\n';
      } else {
        html += '<pre><code>' + escapeHtml(body) + '</code></pre>\n';
      }
      continue;
    }
    const heading = /^(#{1,6})\s+(.*)$/.exec(line);
    if (heading) {
      flush();
      const level = heading[1].length;
      html += '<h' + level + ' id="' + slug(heading[2]) + '">' + inline(heading[2]) + '</h' + level + '>\n';
      ++i;
      continue;
    }
    if (line.trim().startsWith('|') && i + 1 < lines.length && /^\s*\|?\s*:?-+/.test(lines[i + 1])) {
      flush();
      html += '<table><thead><tr>' + tableCells(line).map((c) => '<th>' + inline(c) + '</th>').join('') +
              '</tr></thead><tbody>\n';
      for (i += 2; i < lines.length && lines[i].trim().startsWith('|'); ++i) {
        html += '<tr>' + tableCells(lines[i]).map((c) => '<td>' + inline(c.replace(/\\\|/g, '|')) + '</td>').join('') + '</tr>\n';
      }
      html += '</tbody></table>\n';
      continue;
    }
    const item = /^\s*(?:[-*]|\d+\.)\s+(.*)$/.exec(line);
    if (item) {
      flush();
      const ordered = /^\s*\d+\./.test(line);
      html += ordered ? '<ol>' : '<ul>';
      while (i < lines.length && /^\s*(?:[-*]|\d+\.)\s+/.test(lines[i])) {
        let text = lines[i].replace(/^\s*(?:[-*]|\d+\.)\s+/, '');
        for (++i; i < lines.length && /^\s{2,}\S/.test(lines[i]) && !/^\s*(?:[-*]|\d+\.)\s+/.test(lines[i]); ++i) {
          text += ' ' + lines[i].trim();
        }
        html += '<li>' + inline(text) + '</li>';
      }
      html += ordered ? '</ol>\n' : '</ul>\n';
      continue;
    }
    if (line.trim() === '') flush();
    else para.push(line.trim());
    ++i;
  }
  flush();
  // A list of the sections after the page's title and first paragraphs.
  const sections = [...html.matchAll(/<h2 id="([^"]+)">(.*?)<\/h2>/g)];
  const contents = '<nav class="contents"><ul>' +
                   sections.map((m) => '<li><a href="#' + m[1] + '">' + m[2] + '</a></li>').join('') + '</ul></nav>\n';
  const first = html.indexOf('<h2 ');
  return first < 0 ? html : html.slice(0, first) + contents + html.slice(first);
}

// ---- the site ----
fs.mkdirSync(out, { recursive: true });
for (const f of ['index.html', 'playground.js', 'worker.js', 'highlight.js', 'style.css']) {
  fs.copyFileSync(path.join(here, 'src', f), path.join(out, f));
}
for (const program of ['zelcc', 'zeldump', 'zelrun', 'structgen']) {
  for (const ext of ['.js', '.wasm']) {
    const from = path.join(wasmDir, program + ext);
    if (!fs.existsSync(from)) {
      console.error('web/build.mjs: ' + from + ' is missing: build the wasm preset first');
      process.exit(1);
    }
    fs.copyFileSync(from, path.join(out, program + ext));
  }
}

const headers = {};
for (const h of fs.readdirSync(path.join(root, 'include')).sort()) {
  if (h.endsWith('.h')) headers[h] = fs.readFileSync(path.join(root, 'include', h), 'utf8');
}
// The examples: each source of examples/ and web/examples/ that defines
// main.  One in a folder of examples/ comes with the folder's other files
// (a bundle, named by the folder): its headers, and its other sources,
// compiled as modules loaded beside the program.
const examples = [], bundles = {};
const definesMain = (text) => /^\w[\w\s*]*\bmain\s*\(/m.test(text);
for (const [dir, group] of [['examples', 'examples/'], ['web/examples', 'playground']]) {
  for (const entry of fs.readdirSync(path.join(root, dir), { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name))) {
    if (entry.isFile() && entry.name.endsWith('.zc')) {
      const source = fs.readFileSync(path.join(root, dir, entry.name), 'utf8');
      examples.push({ group, name: entry.name, source, stdin: entry.name === 'echo.zc' ? 'first line\nsecond line\n' : '' });
    } else if (entry.isFile() && entry.name.endsWith('.h')) {
      // A header of type declarations, for structgen.
      examples.push({ group, name: entry.name, source: fs.readFileSync(path.join(root, dir, entry.name), 'utf8'), tool: 'structgen' });
    } else if (entry.isDirectory()) {
      const folder = path.join(root, dir, entry.name);
      const names = fs.readdirSync(folder).filter((f) => /\.(zc|h)$/.test(f)).sort();
      const text = Object.fromEntries(names.map((f) => [f, fs.readFileSync(path.join(folder, f), 'utf8')]));
      const program = names.find((f) => f.endsWith('.zc') && definesMain(text[f]));
      if (!program) continue;
      const files = Object.fromEntries(names.filter((f) => f !== program).map((f) => [f, text[f]]));
      bundles[entry.name] = { files, modules: Object.keys(files).filter((f) => f.endsWith('.zc')) };
      examples.push({ group, name: entry.name + '/' + program, source: text[program], with: entry.name });
    }
  }
}
const markdown = fs.readFileSync(path.join(root, 'docs/dialect.md'), 'utf8');
const reference = referenceExamples(markdown);
examples.push(...reference);
fs.writeFileSync(path.join(out, 'data.js'),
  '// Generated by web/build.mjs: the headers of include/ and the examples.\n' +
  'self.ZEL_DATA = ' + JSON.stringify({ headers, bundles, examples }) + ';\n');

const page = fs.readFileSync(path.join(here, 'src/reference.html'), 'utf8');
fs.writeFileSync(path.join(out, 'reference.html'), page.replace('<!--CONTENT-->', renderMarkdown(markdown, reference)));
console.log('web/build.mjs: ' + out + ': ' + reference.length + ' reference examples, ' +
            Object.keys(headers).length + ' headers');
