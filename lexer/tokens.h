// Token codes and the token-name table.
//
// Token codes are small integers shared by the lexer, the parsers and the
// expression trees (node codes reuse them).  -1 is the end of input.  Codes
// without a name in the table are never produced by the lexer.
#pragma once

enum TokenCode : int {
  TK_EOF = -1,
  // Type keywords.
  TK_CHAR = 1, TK_SHORT, TK_INT, TK_LONG, TK_FLOAT, TK_DOUBLE,
  // 7..12 unused.
  TK_REGISTER = 13, TK_FAR, TK_NEAR, TK_CMDNUMBER, TK_VOID, TK_STRUCT, TK_UNION,
  TK_ENUM, TK_UNSIGNED, TK_AUTO, TK_TYPEDEF, TK_STATIC, TK_CMDNAME, TK_EXTERN,
  TK_GOTO, TK_RETURN, TK_SIZEOF, TK_BREAK, TK_CONTINUE, TK_IF, TK_ELSE, TK_FOR,
  TK_DO, TK_WHILE, TK_SWITCH, TK_CASE, TK_DEFAULT,  // 39
  // Operators and punctuation.
  TK_STAR = 40,   // *
  TK_PLUS,        // +
  TK_MINUS,       // -
  TK_SLASH,       // /
  TK_LPAREN,      // (
  TK_RPAREN,      // )
  TK_SEMI,        // ;
  TK_COLON,       // :
  TK_INC,         // ++
  TK_DEC,         // --
  TK_AMP,         // &
  TK_ANDAND,      // &&
  TK_BAR,         // |
  TK_OROR,        // ||
  TK_TILDE,       // ~
  TK_PERCENT,     // %
  TK_SHL,         // <<
  TK_SHR,         // >>
  TK_LE,          // <=
  TK_GE,          // >=
  TK_LT,          // <
  TK_GT,          // >
  TK_EQ,          // ==
  TK_NE,          // !=
  TK_ASSIGN,      // = and every compound assignment (see LexerState::assignOp)
  TK_NOT,         // !
  TK_CARET,       // ^
  TK_QUESTION,    // ?
  TK_COMMA,       // , (and the word "comma")
  TK_LBRACKET,    // [
  TK_RBRACKET,    // ]
  TK_DOT,         // .
  TK_ARROW,       // ->
  TK_LBRACE,      // {
  TK_RBRACE,      // }
  TK_ELLIPSIS,    // ...
  TK_SCOPE,       // ::
  TK_PASTE,       // ## outside a macro paste (an error)
  // Constants and expression kinds.
  TK_ERROR = 78,
  TK_IDENT = 79,
  TK_STRINGCONST = 80,
  TK_CHARCONST = 81,
  TK_SHORTCONST = 82,
  TK_LONGCONST = 83,   // integer constant without suffix
  TK_NUMBER = 84,
  // 85 unused.
  TK_FLOATCONST = 86,
  TK_CNVTYPE = 87,
  TK_PP_DEFINED = 88,  // the word "defined" inside #if
  TK_SAVE_LEFT = 89,
  // 90..98 unused.
  TK_NATIVECODE = 99,
  TK_LONGCONST_L = 100,   // suffix L
  TK_LONGCONST_U = 101,   // suffix U
  TK_LONGCONST_UL = 102,  // suffixes L and U
  TK_AT_INTERFACE = 103, TK_AT_IMPLEMENTATION, TK_AT_PUBLIC, TK_AT_DEFS,
  TK_AT_IMPLEMENTEDAS, TK_AT_END,  // 108
};

constexpr int kTokenCount = 109;  // codes 0..108

// The token-name table: the names used in messages ("IDENT", "comma") and by
// the -p echo.  Codes without a name have an empty text.
extern const char* const kTokenNames[kTokenCount];

// The name of a token code; "" for codes without a name (and for -1).
const char* tokenCodeName(int code);

// True for the integer constant tokens (83, 100, 101, 102).
inline bool isIntegerConstToken(int code) {
  return code == TK_LONGCONST || (code >= TK_LONGCONST_L && code <= TK_LONGCONST_UL);
}
