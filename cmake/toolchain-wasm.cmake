# WebAssembly with Debian's emscripten (the emscripten package): the
# programs become JavaScript factories over .wasm files that the browser
# playground (web/) instantiates, one instance a run.  cmake/wasm.cmake
# gives the link options; web/README.md lists what differs from the native
# programs.
set(ZEL_EMSCRIPTEN_ROOT /usr/share/emscripten CACHE PATH "Where emscripten is installed")
include(${ZEL_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)
# C++ exceptions carry fatal errors out of the compiler, so they are caught
# here as natively (emscripten's default only lets them abort).
set(CMAKE_CXX_FLAGS_INIT "-fexceptions -include ${CMAKE_CURRENT_LIST_DIR}/wasm/compat.h")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fexceptions")
# Debian's emscripten finds the JavaScript modules of its link step (the
# code optimizer) through NODE_PATH; the link runs with it set, so the
# preset builds from any shell.
set(ZEL_EMSCRIPTEN_NODE_PATH /usr/share/nodejs CACHE PATH "Where emscripten's node modules are")
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${ZEL_EMSCRIPTEN_NODE_PATH})
