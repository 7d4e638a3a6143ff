// Name records for unit tests that need names without the lexer's table.
#pragma once
#include <deque>
#include <string>

#include "lexer/lexer.h"

class TestNames {
 public:
  Name* operator()(const std::string& text) {
    texts_.push_back(text);
    names_.push_back(Name{});
    Name* n = &names_.back();
    n->text = texts_.back().c_str();
    n->dbgIndex = 0xFFFF;
    n->token = TK_IDENT;
    return n;
  }

 private:
  std::deque<Name> names_;
  std::deque<std::string> texts_;
};
