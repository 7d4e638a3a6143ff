# The programs as WebAssembly (the wasm preset, cmake/toolchain-wasm.cmake).
#
# Each program is a factory, ZelccModule(config) and so on, that makes a new
# instance and runs main with config.arguments: the programs keep state in
# globals and are written to run once a process, so the page makes a fresh
# instance a run (from a module compiled once) rather than calling main
# again.  Files live in the instance's memory file system; standard input
# and output go through config.stdin / print callbacks set by the page.
#
# The interpreter dispatches with its switch.  WebAssembly has no indirect
# jump: the compiler would turn the table of label addresses back into a
# switch, and the switch build is smaller (by 36 KiB) and no slower
# (fib(32) in Chromium: 68 ms against 74).
add_compile_definitions(ZEL_NO_THREADED_DISPATCH)
set(zel_wasm_link_options
    -sMODULARIZE=1
    -sALLOW_MEMORY_GROWTH=1
    -sTOTAL_STACK=8388608
    -sEXIT_RUNTIME=1
    -sFORCE_FILESYSTEM=1
    -sENVIRONMENT=web,worker
    "-sEXPORTED_RUNTIME_METHODS=['FS']")
foreach(program zelcc structgen ${ZEL_TOOLS})
  if(TARGET ${program})
    # zelcc -> ZelccModule: the name the page's worker calls.
    string(SUBSTRING ${program} 0 1 first)
    string(SUBSTRING ${program} 1 -1 rest)
    string(TOUPPER ${first} first)
    target_link_options(${program} PRIVATE ${zel_wasm_link_options} "-sEXPORT_NAME=${first}${rest}Module")
  endif()
endforeach()
