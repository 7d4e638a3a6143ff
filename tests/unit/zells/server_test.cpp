// The server's answers on one document that has every kind of name: hover
// text per kind, and definition of each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json.h"
#include "tools/zells/server.h"

namespace {

struct Session {
  std::vector<json::Value> sent;
  zells::Server server{[this](const std::string& body) {
    json::Value v;
    std::string error;
    ASSERT_TRUE(json::parse(body, v, error)) << error;
    sent.push_back(v);
  }};
  int id = 1;

  json::Value call(const char* method, json::Value params) {
    json::Value m;
    m.set("jsonrpc", "2.0");
    m.set("id", ++id);
    m.set("method", method);
    m.set("params", std::move(params));
    server.handle(m.write());
    return sent.back();
  }
  void notify(const char* method, json::Value params) {
    json::Value m;
    m.set("jsonrpc", "2.0");
    m.set("method", method);
    m.set("params", std::move(params));
    server.handle(m.write());
  }
};

const char kUri[] = "file:///zells-unit/kinds.zc";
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
  s.call("initialize", json::Value::object({}));
  json::Value td;
  td.set("uri", kUri);
  td.set("languageId", "zel");
  td.set("version", 1);
  td.set("text", kText);
  s.notify("textDocument/didOpen", json::Value::object({{"textDocument", td}}));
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
    at.set("position", json::Value::object({{"line", c.line - 1}, {"character", c.column}}));
    json::Value hover = s.call("textDocument/hover", at);
    const std::string& text = hover["result"]["contents"]["value"].str();
    for (const char* want : c.shows)
      EXPECT_NE(text.find(want), std::string::npos) << c.line << ":" << c.column << " lacks " << want << " in\n" << text;
    json::Value def = s.call("textDocument/definition", at);
    EXPECT_EQ(def["result"]["range"]["start"]["line"].integer() + 1, c.definitionLine) << c.line << ":" << c.column;
  }
}

}  // namespace
