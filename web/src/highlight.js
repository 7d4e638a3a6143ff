// The dialect's highlighting, for the playground's editor and the
// reference page's examples (the site's build runs it too): source text in,
// HTML out, one <span class="tok-KIND"> a token, the text escaped.
'use strict';
(function (root) {
  const keywords = new Set([
    'register', 'far', 'near', 'cmdNumber', 'auto', 'typedef', 'static', 'cmdName', 'extern',
    'goto', 'return', 'sizeof', 'break', 'continue', 'if', 'else', 'for', 'do', 'while',
    'switch', 'case', 'default', 'nativeCode',
  ]);
  const types = new Set([
    'char', 'short', 'int', 'long', 'float', 'double', 'void', 'struct', 'union', 'enum',
    'unsigned',
  ]);
  // Longest first: a comment, a preprocessor line (with its continuations),
  // a string or character constant, a number, a word, anything else.
  const token = new RegExp([
    '(\\/\\*[\\s\\S]*?(?:\\*\\/|$)|\\/\\/[^\\n]*)',
    '((?:^|(?<=\\n))[ \\t]*#(?:[^\\n\\\\]|\\\\[\\s\\S])*)',
    '("(?:[^"\\\\\\n]|\\\\[\\s\\S])*"?|\'(?:[^\'\\\\\\n]|\\\\[\\s\\S])*\'?)',
    '(\\b(?:0[xX][0-9a-fA-F]+|\\d+\\.?\\d*(?:[eE][+-]?\\d+)?|\\.\\d+(?:[eE][+-]?\\d+)?)[A-Za-z]*)',
    '(@?[A-Za-z_][A-Za-z0-9_]*)',
  ].join('|'), 'g');

  function escapeHtml(text) {
    return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  }

  function span(kind, text) {
    return '<span class="tok-' + kind + '">' + escapeHtml(text) + '</span>';
  }

  function highlight(source) {
    let html = '', last = 0, m;
    token.lastIndex = 0;
    while ((m = token.exec(source)) !== null) {
      if (m[0] === '') { token.lastIndex++; continue; }
      html += escapeHtml(source.slice(last, m.index));
      if (m[1]) html += span('comment', m[0]);
      else if (m[2]) html += span('preproc', m[0]);
      else if (m[3]) html += span('string', m[0]);
      else if (m[4]) html += span('number', m[0]);
      else if (keywords.has(m[0]) || m[0].startsWith('@')) html += span('keyword', m[0]);
      else if (types.has(m[0])) html += span('type', m[0]);
      else html += escapeHtml(m[0]);
      last = m.index + m[0].length;
    }
    return html + escapeHtml(source.slice(last));
  }

  root.zelHighlight = highlight;
  root.zelEscapeHtml = escapeHtml;
})(typeof self !== 'undefined' ? self : globalThis);
