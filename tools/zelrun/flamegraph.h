// --profile-svg: the profiler's call stacks drawn as a flame graph, one
// self-contained SVG file (no script, no font or style from outside).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zelrun {

// A tree of stacks: node 0 is the root (every stack), and each other node
// is a function called from its parent's, with the instructions it
// executed itself there.  A parent comes before its children.
struct FlameNode {
  uint32_t parent = 0;
  std::string name;  // the frame's text: function, and file:line where known
  uint64_t self = 0;
};
struct FlameGraph {
  std::string title;   // first line of the picture
  std::string totals;  // second line
  std::vector<FlameNode> nodes;
};

// The SVG text.  A frame's width is its share of all instructions (its own
// and its callees'); frames narrower than a tenth of a pixel are left out
// (their instructions stay in their callers' width).  Each frame is a
// <g class="frame"> with data-name, data-instructions and data-depth, a
// <title> (the tooltip), the rectangle and, when it fits, its label.
std::string renderFlameGraph(const FlameGraph& g);

}  // namespace zelrun
