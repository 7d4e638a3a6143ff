// Writes a large source in the subset that zelcc, tcc and gcc all accept:
// structures, initialized data, functions with locals, loops, switches,
// arrays, calls and string literals.  Usage: gensource LINES > file.c
#include <cstdio>
#include <cstdlib>

namespace {

// One unit is kUnitLines lines long: a structure, its initialized instance
// and table, and a function using them.
constexpr long kUnitLines = 40;

void unit(long k) {
  // Each function calls the one before it (the first calls fprev), so the
  // calls resolve to functions already defined.
  char callee[32];
  if (k > 0) std::snprintf(callee, sizeof callee, "f%ld", k - 1);
  else std::snprintf(callee, sizeof callee, "fprev");
  std::printf(
      "struct S%ld {\n"
      "    long a;\n"
      "    long b[4];\n"
      "    char *name;\n"
      "};\n"
      "static struct S%ld g%ld = { %ld, { 2, 3, 4, 5 }, \"unit %ld\" };\n"
      "long tab%ld[8] = { 1, 2, 3, 4, 5, 6, 7, %ld };\n"
      "long f%ld(long n, long m)\n"
      "{\n"
      "    long i;\n"
      "    long sum;\n"
      "    struct S%ld s;\n"
      "    char *p;\n"
      "    sum = 0;\n"
      "    p = \"text of unit %ld\";\n"
      "    for (i = 0; i < n; i++) {\n"
      "        switch (i & 3) {\n"
      "        case 0:\n"
      "            sum += tab%ld[i & 7];\n"
      "            break;\n"
      "        case 1:\n"
      "            sum -= m;\n"
      "            break;\n"
      "        case 2:\n"
      "            sum ^= i * 3;\n"
      "            break;\n"
      "        default:\n"
      "            sum++;\n"
      "        }\n"
      "    }\n"
      "    s.a = sum + p[0];\n"
      "    s.b[1] = g%ld.b[2] + n;\n"
      "    while (s.a > 100)\n"
      "        s.a = s.a / 2;\n"
      "    if (n > 0 && m > 0)\n"
      "        sum += %s(n - 1, m - 1);\n"
      "    else\n"
      "        sum = sum * 2 + g%ld.name[1];\n"
      "    return sum + s.a + s.b[1];\n"
      "}\n",
      k, k, k, k, k, k, k, k, k, k, k, k, callee, k);
}

}  // namespace

int main(int argc, char** argv) {
  long lines = argc > 1 ? std::atol(argv[1]) : 10000;
  long units = lines / kUnitLines;
  if (units < 1) units = 1;
  std::printf("long fprev(long n, long m)\n{\n    return n + m;\n}\n\n");
  for (long k = 0; k < units; ++k) unit(k);
  std::printf("long main()\n{\n    return f%ld(10, 3) & 127;\n}\n", units - 1);
  return 0;
}
