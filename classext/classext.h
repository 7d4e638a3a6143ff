// Message sends and the class-table record.
#pragma once

struct Compiler;

struct ClassExt {};
