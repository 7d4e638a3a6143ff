// The flame graph's drawing (see flamegraph.h).
#include "tools/zelrun/flamegraph.h"

#include <algorithm>

#include "support/strfmt.h"

namespace zelrun {

namespace {

constexpr double kWidth = 1200, kMargin = 10, kRow = 16, kHeader = 56;
constexpr double kCharWidth = 7.5;  // 12px monospace, with room to spare

// Escapes byte by byte for both element text and double-quoted attributes. The unsigned cast lets
// UTF-8 bytes of 0x80 and up through, which a signed char would turn into question marks.
std::string xml(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // Control characters are not allowed in XML text.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out += c;
        else out += '?';
    }
  }
  return out;
}

// A warm colour that stays the same for a name from run to run.
std::string colour(const std::string& name) {
  // FNV-1a over the raw bytes; the unsigned multiplication wraps, so the result does not depend on
  // the platform or the run.
  uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  // Each channel stays within 255: red 205 to 254, green 80 to 219, blue 30 to 79.
  return strFormat("rgb(%u,%u,%u)", 205 + h % 50, 80 + (h >> 8) % 140, 30 + (h >> 16) % 50);
}

}  // namespace

// Sums the totals, places the frames, then writes them out. An empty graph still gives a valid
// picture with its two header lines and no frames.
std::string renderFlameGraph(const FlameGraph& g) {
  size_t n = g.nodes.size();
  std::vector<uint64_t> total(n, 0);
  std::vector<std::vector<uint32_t>> kids(n);
  // Going down the ids finishes each child before its parent is read, so one pass is enough. With
  // selfs 0, 3, 5 in a chain, the totals become 8, 8, 5.
  for (size_t id = n; id-- > 0;) {
    total[id] += g.nodes[id].self;
    // The test keeps the index in range and rules out cycles; a node that fails it is not drawn,
    // nor is its subtree.
    if (id > 0 && g.nodes[id].parent < id) total[g.nodes[id].parent] += total[id];
  }
  for (uint32_t id = 1; id < n; id++)
    if (g.nodes[id].parent < id) kids[g.nodes[id].parent].push_back(id);
  // Siblings go by name, and equal names keep their id order, so the layout is repeatable.
  for (auto& k : kids)
    std::stable_sort(k.begin(), k.end(), [&](uint32_t a, uint32_t b) { return g.nodes[a].name < g.nodes[b].name; });

  // Lay the frames out from the root up, without recursion (stacks may be
  // deep): each frame's x and its depth.
  struct Placed {
    uint32_t id;
    double x, w;
    int depth;
  };
  std::vector<Placed> frames;
  double span = kWidth - 2 * kMargin;
  uint64_t all = n ? total[0] : 0;
  int maxDepth = 0;
  if (n) {
    std::vector<Placed> work{Placed{0, kMargin, span, 0}};
    while (!work.empty()) {
      Placed p = work.back();
      work.pop_back();
      frames.push_back(p);
      maxDepth = std::max(maxDepth, p.depth);
      double x = p.x;
      for (uint32_t k : kids[p.id]) {
        // Scaled from the whole, not from the caller's width: 300 of 1200 instructions give 1180 *
        // 0.25 = 295 pixels.
        double w = all ? span * static_cast<double>(total[k]) / static_cast<double>(all) : 0;
        // A child too narrow to draw takes its subtree with it, but x still moves on, so its
        // siblings keep their places.
        if (w >= 0.1) work.push_back(Placed{k, x, w, p.depth + 1});
        x += w;
      }
    }
  }
  double height = kHeader + (maxDepth + 1) * kRow + kMargin;
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += strFormat("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
                 "font-family=\"monospace\" font-size=\"12\">\n",
                 kWidth, height, kWidth, height);
  s += "<title>" + xml(g.title) + "</title>\n";
  s += "<rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"#fdf8ee\"/>\n";
  s += strFormat("<text class=\"title\" x=\"%.0f\" y=\"24\" text-anchor=\"middle\" font-size=\"17\">", kWidth / 2) +
       xml(g.title) + "</text>\n";
  s += strFormat("<text class=\"totals\" x=\"%.0f\" y=\"44\" text-anchor=\"middle\" fill=\"#555\">", kWidth / 2) +
       xml(g.totals) + "</text>\n";
  // Drawn in the order of the tree (callers before callees, left to right).
  std::sort(frames.begin(), frames.end(), [](const Placed& a, const Placed& b) {
    return a.depth != b.depth ? a.depth < b.depth : a.x < b.x;
  });
  for (const Placed& p : frames) {
    const FlameNode& node = g.nodes[p.id];
    // The root sits at the bottom and callees rise above it. With the root alone the height is 82
    // and its y is 56, just under the header.
    double y = height - kMargin - (p.depth + 1) * kRow;
    double share = all ? 100.0 * static_cast<double>(total[p.id]) / static_cast<double>(all) : 0;
    std::string name = xml(node.name);
    s += strFormat("<g class=\"frame\" data-depth=\"%d\" data-instructions=\"%llu\" data-name=\"", p.depth,
                   static_cast<unsigned long long>(total[p.id])) +
         name + "\">";
    s += "<title>" + name +
         strFormat(": %llu instructions, %.2f%% (%llu its own)", static_cast<unsigned long long>(total[p.id]), share,
                   static_cast<unsigned long long>(node.self)) +
         "</title>";
    s += strFormat("<rect x=\"%.2f\" y=\"%.0f\" width=\"%.2f\" height=\"%.0f\" rx=\"2\" fill=\"%s\"/>", p.x, y, p.w,
                   kRow - 1, p.id == 0 ? "rgb(230,180,140)" : colour(node.name).c_str());
    // The label, cut to the frame's width.
    size_t fits = p.w > 6 ? static_cast<size_t>((p.w - 6) / kCharWidth) : 0;
    if (fits >= 3) {
      std::string label = node.name;
      if (label.size() > fits) {
        // Two places are kept for the dots: a 66 pixel frame fits 8, so a longer name keeps at
        // most 6 bytes. Escaping comes after the cut, so no entity is split.
        size_t cut = fits - 2;
        while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80) cut--;  // whole UTF-8 characters
        label = label.substr(0, cut) + "..";
      }
      s += strFormat("<text x=\"%.2f\" y=\"%.0f\">", p.x + 3, y + kRow - 4) + xml(label) + "</text>";
    }
    s += "</g>\n";
  }
  s += "</svg>\n";
  return s;
}

}  // namespace zelrun
