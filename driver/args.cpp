/*
 * Builds the argument list from the environment variable first and the command line after it.
 * Environment text and response file lines are split into words by one scanner, while command line
 * arguments are kept whole. A word starting with "@" is replaced by the contents of the file it
 * names, which may name further files. The first failure sets failed, which stops all further
 * expansion.
 */
#include "driver/args.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxNesting = 3;
constexpr size_t kLinePiece = 599;

struct Expander {
  std::vector<std::string>& out;
  int depth = 0;
  bool failed = false;

  void addWords(std::string_view text);
  void readResponseFile(const std::string& name);
};

// One pass over text; returns the words, calling onAt for "@" words.
template <class OnWord>
void splitInto(std::string_view text, OnWord onWord) {
  std::string word;
  bool quoting = false;
  auto finish = [&]() {
    // Empty words are never passed on, so callbacks may look at the first character without a
    // check. A bare pair of quotes adds nothing.
    if (!word.empty()) onWord(word);
    word.clear();
    quoting = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
      word += '"';
      ++i;
    } else if (ch == '"') {
      quoting = !quoting;
    } else if (ch == '\n') {
      // A newline ends the word even inside quotes, and quoting starts afresh after it.
      finish();
    } else if (!quoting && (ch == ' ' || (ch >= 9 && ch <= 13))) {
      finish();
    } else {
      word += ch;
    }
  }
  finish();
}

void Expander::addWords(std::string_view text) {
  splitInto(text, [&](const std::string& w) {
    if (failed) return;
    if (w[0] == '@') readResponseFile(w.substr(1));
    else out.push_back(w);
  });
}

void Expander::readResponseFile(const std::string& name) {
  if (failed) return;
  // The first file runs at depth 1, so a chain of three is accepted and the fourth is refused.
  if (++depth > kMaxNesting) {
    std::fprintf(stderr, "Response file nest level exceeded (%d).\n", kMaxNesting);
    failed = true;
    return;
  }
  std::FILE* f = std::fopen(name.c_str(), "r");
  if (!f) {
    std::fprintf(stderr, "Can't open response file -> \"@%s\"\n", name.c_str());
    failed = true;
    return;
  }
  // Lines are taken in pieces of at most 599 characters.
  std::string piece;
  auto flush = [&]() {
    if (!piece.empty() && piece.back() == '\r') piece.pop_back();
    if (!piece.empty()) {
      // When "@" opens the line, the whole rest of the line is the file name, spaces included.
      // Further along a line, "@" affects just its own word.
      if (piece[0] == '@') readResponseFile(piece.substr(1));
      else addWords(piece);
    }
    piece.clear();
  };
  int ch;
  while (!failed && (ch = std::fgetc(f)) != EOF) {
    if (ch == '\n') {
      flush();
      continue;
    }
    piece += static_cast<char>(ch);
    // A longer line is handled in pieces, so a word that crosses the 599th character becomes two.
    if (piece.size() == kLinePiece) flush();
  }
  if (!failed) flush();
  std::fclose(f);
  --depth;
}

}  // namespace

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  splitInto(text, [&](const std::string& w) { words.push_back(w); });
  return words;
}

ArgExpansion expandArguments(const char* variable, int argc, const char* const* argv) {
  ArgExpansion result;
  result.args.push_back(argc > 0 && argv[0] ? argv[0] : "");
  Expander ex{result.args};
  if (const char* env = std::getenv(variable)) ex.addWords(env);
  for (int i = 1; i < argc && !ex.failed; ++i) {
    if (argv[i][0] == '@') ex.readResponseFile(argv[i] + 1);
    else result.args.push_back(argv[i]);
  }
  result.failed = ex.failed;
  return result;
}
