// Resource files: format, manager, data conversion.
#pragma once

struct Compiler;

struct ResourceManager {};
