// Type resource generator state.
#pragma once

struct Compiler;

struct StructGen {};
