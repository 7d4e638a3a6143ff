// Expression trees, checking, folding and calls.
#pragma once

struct Compiler;

struct ExprState {};
