// Compiles every example of a reference page and compares what the
// compiler says (and what a program prints) with the page:
//
//   examples --zelcc ZELCC --zelrun ZELRUN --include DIR --work DIR page.md
//
// A fenced block "```zel" is a source file: it is compiled with
// "zelcc -c -i DIR example.zc", and the next fenced block, "```messages",
// holds everything zelcc prints (standard output, then standard error)
// after its banner line.  A block "```zel run" must compile without a
// message; it is run with zelrun, and the next block, "```output", holds its
// standard output.  Every example is reported by its line in the page; the
// status is 0 when all of them agree and the page has at least one.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Block {
  std::string info;
  std::string text;
  int line = 0;  // of the opening fence
};

std::vector<Block> fencedBlocks(std::istream& in) {
  std::vector<Block> blocks;
  std::string line;
  int n = 0;
  Block* open = nullptr;
  while (std::getline(in, line)) {
    ++n;
    if (line.rfind("```", 0) == 0) {
      if (open) {
        open = nullptr;
      } else {
        blocks.push_back({line.substr(3), "", n});
        open = &blocks.back();
      }
      continue;
    }
    if (open) open->text += line + "\n";
  }
  return blocks;
}

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

std::string readAll(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The output without its first line (the banner).
std::string withoutBanner(const std::string& s) {
  size_t nl = s.find('\n');
  return nl == std::string::npos ? std::string() : s.substr(nl + 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::string zelcc, zelrun, include, work, page;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--zelcc" && i + 1 < argc) zelcc = argv[++i];
    else if (a == "--zelrun" && i + 1 < argc) zelrun = argv[++i];
    else if (a == "--include" && i + 1 < argc) include = argv[++i];
    else if (a == "--work" && i + 1 < argc) work = argv[++i];
    else page = a;
  }
  std::ifstream in(page);
  if (zelcc.empty() || zelrun.empty() || work.empty() || !in) {
    std::cerr << "usage: examples --zelcc P --zelrun P --include DIR --work DIR page.md\n";
    return 2;
  }
  std::vector<Block> blocks = fencedBlocks(in);
  int examples = 0, failed = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& src = blocks[i];
    bool run = src.info == "zel run";
    if (src.info != "zel" && !run) continue;
    ++examples;
    const char* want = run ? "output" : "messages";
    if (i + 1 >= blocks.size() || blocks[i + 1].info != want) {
      std::cout << page << ":" << src.line << ": the example is not followed by a ```" << want << " block\n";
      ++failed;
      continue;
    }
    const Block& expected = blocks[i + 1];
    std::filesystem::path dir = std::filesystem::path(work) / ("line" + std::to_string(src.line));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "example.zc", std::ios::binary) << src.text;
    std::string cd = "cd " + quote(dir.string()) + " && ";
    std::string cc = cd + quote(zelcc) + " -c -i " + quote(include) + " example.zc >out.txt 2>err.txt";
    std::system(cc.c_str());
    std::string said = withoutBanner(readAll(dir / "out.txt")) + readAll(dir / "err.txt");
    std::string got = said, what = "messages";
    if (run) {
      if (!said.empty()) {
        got = said;
        what = "messages of a program that should compile";
      } else {
        std::string rn = cd + quote(zelrun) + " example.zo >run.txt 2>&1";
        std::system(rn.c_str());
        got = readAll(dir / "run.txt");
        what = "output";
      }
    }
    if (got != expected.text) {
      ++failed;
      std::cout << page << ":" << src.line << ": " << what << " differ\n--- expected:\n"
                << expected.text << "--- got:\n" << got;
    }
  }
  std::cout << examples << " examples, " << failed << " failed\n";
  return examples > 0 && failed == 0 ? 0 : 1;
}
