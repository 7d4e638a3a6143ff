// The server's answers on one document that has every kind of name: hover
// text per kind, and definition of each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "support/json.h"
#include "tools/zells/server.h"

namespace {

// A client and its server in one process. Requests go in as JSON text through handle, and whatever
// the server sends back is parsed and collected in sent.
struct Session {
  // Declared before the server because the server's callback appends to it: members are built in
  // this order and destroyed in reverse.
  std::vector<json::Value> sent;
  zells::Server server{[this](const std::string& body) {
    json::Value v;
    std::string error;
    // A failed assertion returns from this callback only, so a body that does not parse is
    // reported and not stored.
    ASSERT_TRUE(json::parse(body, v, error)) << error;
    sent.push_back(v);
  }};
  int id = 1;

  json::Value call(const char* method, json::Value params) {
    json::Value m;
    m.set("jsonrpc", "2.0");
    // The number is raised before use, so the first request has id 2 and no two requests of a
    // session share one.
    m.set("id", ++id);
    m.set("method", method);
    m.set("params", std::move(params));
    server.handle(m.write());
    // The answer is taken to be the last message sent, which needs the server to reply before
    // handle returns and to send nothing after the reply. The copy stays valid when later messages
    // make the vector grow.
    return sent.back();
  }
  // Without an id the message is a notification, to which JSON-RPC allows no response, so nothing
  // is returned here.
  void notify(const char* method, json::Value params) {
    json::Value m;
    m.set("jsonrpc", "2.0");
    m.set("method", method);
    m.set("params", std::move(params));
    server.handle(m.write());
  }
  // Initializes the server and opens one document.
  void open(const char* uri, const std::string& text) {
    // The protocol wants initialize before anything else, so it comes ahead of the document.
    call("initialize", json::Value::object({}));
    json::Value td;
    td.set("uri", uri);
    td.set("languageId", "zel");
    td.set("version", 1);
    td.set("text", text);
    notify("textDocument/didOpen", json::Value::object({{"textDocument", td}}));
  }
};

const char kUri[] = "file:///zells-unit/kinds.zc";
// The numbers at the right are the lines the cases below refer to. A line added in the middle
// shifts both the positions and the expected definition lines after it.
const char kText[] =
    "#define LIMIT 40\n"                                  // 1
    "struct node { long key; char tag; struct node *next; };\n"  // 2
    "union u { long l; double d; };\n"                    // 3
    "typedef struct node Node;\n"                         // 4
    "long total;\n"                                       // 5
    "static short count;\n"                               // 6
    "long sum(Node *n, long base)\n"                      // 7
    "{\n"                                                 // 8
    "    static long calls;\n"                            // 9
    "    long acc;\n"                                     // 10
    "    union u w;\n"                                    // 11
    "    acc = base + n->tag + LIMIT + total + count + calls + w.l;\n"  // 12
    "    return sum(n->next, acc);\n"                     // 13
    "}\n";

TEST(ZellsServer, HoverTellsEveryKindOfName) {
  Session s;
  s.open(kUri, kText);
  struct Case {
    int line;  // from 1
    int column;
    std::vector<const char*> shows;
    int definitionLine;  // from 1; 0: none
  };
  const Case cases[] = {
      {12, 30, {"#define LIMIT 40", "*macro*", "Expands to:\n```zel\n40\n```"}, 1},
      {12, 22, {"char tag", "*member* of `Node`: offset 4, size 1"}, 2},  // the last typedef names it
      {13, 18, {"Node *next", "offset 8, size 4"}, 2},
      {12, 60, {"long l", "*member* of `union u`: offset 0"}, 3},
      {11, 10, {"union u", "*tag*", "size 8"}, 3},
      {7, 9, {"Node", "*typedef*"}, 4},
      {12, 38, {"long total", "*global variable*, size 4"}, 5},
      {12, 46, {"short count", "*static variable*, size 2"}, 6},
      {13, 12, {"long sum(Node *n, long base)", "*function*"}, 7},
      {12, 17, {"Node *n", "*parameter*", "frame offset 8"}, 7},
      {12, 54, {"long calls", "*static local variable*"}, 9},
      {12, 4, {"long acc", "*local variable*, size 4, frame offset -4"}, 10},
  };
  for (const Case& c : cases) {
    json::Value at;
    at.set("textDocument", json::Value::object({{"uri", kUri}}));
    // Protocol positions count lines from 0 while the table counts from 1. The column is already
    // counted from 0.
    at.set("position", json::Value::object({{"line", c.line - 1}, {"character", c.column}}));
    json::Value hover = s.call("textDocument/hover", at);
    // The text belongs to hover, a copy held for this round, so the definition request below can
    // add to sent without disturbing it.
    const std::string& text = hover["result"]["contents"]["value"].str();
    for (const char* want : c.shows)
      EXPECT_NE(text.find(want), std::string::npos) << c.line << ":" << c.column << " lacks " << want << " in\n" << text;
    json::Value def = s.call("textDocument/definition", at);
    EXPECT_EQ(def["result"]["range"]["start"]["line"].integer() + 1, c.definitionLine) << c.line << ":" << c.column;
  }
}

// Completion of a word: the names that start with it in either case, the
// exact case first and the block's names before the file's; on no word a
// capped list that says it is incomplete, the block's names first.
TEST(ZellsServer, CompletionPicksNamesByTheWordBeforeTheCursor) {
  const char uri[] = "file:///zells-unit/words.zc";
  // Kept apart from the rest of the text because the loop cuts the typed word out of it. Changing
  // the line moves the columns in the table.
  const std::string line7 = "    subtotal = base + total + Totals + TOTAL_MAX;";
  const std::string text = std::string("#define TOTAL_MAX 9\n") +
                           "long total;\n"
                           "long Totals;\n"
                           "long sum(long base)\n"
                           "{\n"
                           "    long subtotal;\n" +
                           line7 + "\n    return subtotal;\n}\n";
  Session s;
  s.open(uri, text);
  struct Case {
    int column;  // on line 7
    std::vector<const char*> first;  // the first labels, in order
    std::vector<const char*> also;   // labels somewhere in the list
    bool incomplete;
  };
  // A column is the cursor's place, so the word is what stands before it: TOTAL_MAX begins at 39,
  // and column 44 gives its first five letters. For "su" the local subtotal comes ahead of the
  // function sum, and for "To" the exact match Totals comes ahead of total and TOTAL_MAX.
  const Case cases[] = {
      {6, {"subtotal", "sum"}, {}, false},                  // "su"
      {32, {"Totals"}, {"total", "TOTAL_MAX"}, false},      // "To"
      {44, {"TOTAL_MAX"}, {"total", "Totals"}, false},      // "TOTAL"
      {17, {"base"}, {}, false},                            // "ba"
      {4, {"base", "subtotal"}, {"sum", "total"}, true},    // nothing: the cap
  };
  for (const Case& c : cases) {
    json::Value at;
    at.set("textDocument", json::Value::object({{"uri", uri}}));
    at.set("position", json::Value::object({{"line", 6}, {"character", c.column}}));
    // The result is copied out of the temporary that call returns, and items below refers into
    // this copy.
    const json::Value list = s.call("textDocument/completion", at)["result"];
    const std::vector<json::Value>& items = list["items"].items();
    std::string word = line7.substr(0, static_cast<size_t>(c.column));
    // The word starts after the last space. At column 4 only the indentation is left, so the word
    // is empty and every label passes the prefix check.
    word = word.substr(word.find_last_of(" ") + 1);
    EXPECT_EQ(list["isIncomplete"].boolean(), c.incomplete) << word;
    if (c.incomplete) {
      EXPECT_EQ(items.size(), 200u);
    }
    // Stops the test here if the list is too short, since the labels are indexed further down
    // without another check.
    ASSERT_GE(items.size(), c.first.size()) << word;
    std::vector<std::string> labels;
    for (const json::Value& it : items) {
      const std::string& l = it["label"].str();
      labels.push_back(l);
      // The label is cut to the length of the word. A label shorter than the word stays shorter,
      // and the comparison of both ranges then fails as it should.
      std::string head = l.substr(0, word.size());
      EXPECT_TRUE(std::equal(head.begin(), head.end(), word.begin(), word.end(),
                             [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); }))
          << l << " offered for " << word;
      if (labels.size() > 1) {
        // Editors order the list by sortText, so the order of the items only counts if these keys
        // rise strictly. The current label is already stored, which makes size minus 2 the index
        // of the item before it.
        EXPECT_LT(items[labels.size() - 2]["sortText"].str(), it["sortText"].str()) << l;
      }
    }
    for (size_t k = 0; k < c.first.size(); ++k) EXPECT_EQ(labels[k], c.first[k]) << word;
    for (const char* want : c.also)
      EXPECT_NE(std::find(labels.begin(), labels.end(), want), labels.end()) << want << " missing for " << word;
  }
}

}  // namespace
