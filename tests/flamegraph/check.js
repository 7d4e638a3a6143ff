// Run inside the flame graph by headless Chromium: for every frame, whether
// its rectangle is drawn, whether it is what a click at its centre reaches
// (no other frame covers it), and whether its label fits inside it; for
// the title and totals, whether they lie within the picture.  The lines go
// into a <desc id="result"> that --dump-dom prints.
(function () {
  var out = [];
  var svg = document.documentElement;
  var frames = document.querySelectorAll("g.frame");
  for (var i = 0; i < frames.length; i++) {
    var g = frames[i], r = g.querySelector("rect"), t = g.querySelector("text");
    var b = r.getBoundingClientRect();
    var hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
    out.push("frame|" + g.getAttribute("data-name") + "|" + (b.width > 0 && b.height > 0 ? "drawn" : "missing") +
             "|" + (hit && g.contains(hit) ? "on top" : "covered") + "|" +
             (!t || t.getComputedTextLength() <= b.width ? "label fits" : "label overflows"));
  }
  var texts = ["title", "totals"];
  for (var k = 0; k < texts.length; k++) {
    var e = document.querySelector("text." + texts[k]);
    var tb = e.getBoundingClientRect();
    var inside = tb.width > 0 && tb.left >= 0 && tb.right <= svg.width.baseVal.value;
    out.push(texts[k] + "|" + (inside ? "within the picture" : "outside the picture") + "|" + e.textContent);
  }
  var res = document.createElementNS("http://www.w3.org/2000/svg", "desc");
  res.setAttribute("id", "result");
  res.textContent = "\n" + out.join("\n") + "\n";
  svg.appendChild(res);
})();
