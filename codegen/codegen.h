// Code buffer, labels, expression and statement emission, static data.
#pragma once

struct Compiler;

struct CodeGen {};
