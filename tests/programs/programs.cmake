# Test programs compiled by zelcc and run by zelrun (included by
# tests/CMakeLists.txt).
#
#   programs/*.zc         ordinary C: each is also built by the host C
#                         compiler (long kept at 32 bits), which must give the
#                         same output and status; the expectation files are
#                         that output
#   programs/zel/*.zc     behaviour of this dialect and of zelrun itself
#                         (sizes, layouts, the VM's C library): expectations
#                         derived by hand
#   programs/faults/*.zc  faulty programs: the fault's message and status
#
# Expectation files beside each program are described in run.cmake.

set(zel_programs_dir ${CMAKE_CURRENT_SOURCE_DIR}/programs)
file(GLOB zel_programs_common CONFIGURE_DEPENDS ${zel_programs_dir}/*.zc)
file(GLOB zel_programs_dialect CONFIGURE_DEPENDS ${zel_programs_dir}/zel/*.zc)
file(GLOB zel_programs_faults CONFIGURE_DEPENDS ${zel_programs_dir}/faults/*.zc)
foreach(skip ${zel_programs_not_on_windows})
  list(REMOVE_ITEM zel_programs_common ${zel_programs_dir}/${skip}.zc)
endforeach()
find_program(ZEL_HOST_CC NAMES gcc cc clang)

if(TARGET zelrun)
  foreach(prog ${zel_programs_common} ${zel_programs_dialect} ${zel_programs_faults})
    file(RELATIVE_PATH rel ${zel_programs_dir} ${prog})
    string(REGEX REPLACE "\\.zc$" "" name ${rel})
    add_test(NAME program/${name}
             COMMAND ${CMAKE_COMMAND} -DMODE=zel -DPROGRAM=${prog}
                     -DWORK=${CMAKE_CURRENT_BINARY_DIR}/programs/zel-run/${name}
                     -DZELCC=${zel_zelcc} -DZELRUN=${zel_zelrun}
                     -DINCLUDE=${CMAKE_SOURCE_DIR}/include
                     -P ${zel_programs_dir}/run.cmake)
  endforeach()

  # The same programs with debug information and line instructions, which
  # must not change what they do.
  foreach(prog ${zel_programs_common})
    get_filename_component(name ${prog} NAME_WE)
    add_test(NAME program-debug/${name}
             COMMAND ${CMAKE_COMMAND} -DMODE=zel -DPROGRAM=${prog} "-DCCOPTS=-g;-gl"
                     -DWORK=${CMAKE_CURRENT_BINARY_DIR}/programs/zel-debug/${name}
                     -DZELCC=${zel_zelcc} -DZELRUN=${zel_zelrun}
                     -DINCLUDE=${CMAKE_SOURCE_DIR}/include
                     -P ${zel_programs_dir}/run.cmake)
  endforeach()

  # Every program again on the path that runs the instructions as written
  # (observed: the translated code must do exactly what they do), and with
  # each translated op run on both paths and compared (lockstep: registers,
  # next instruction, memory written).
  foreach(path observed lockstep)
    string(TOUPPER "-D${path}=1" option)
    foreach(prog ${zel_programs_common} ${zel_programs_dialect} ${zel_programs_faults})
      file(RELATIVE_PATH rel ${zel_programs_dir} ${prog})
      string(REGEX REPLACE "\\.zc$" "" name ${rel})
      add_test(NAME program-${path}/${name}
               COMMAND ${CMAKE_COMMAND} -DMODE=zel -DPROGRAM=${prog} ${option}
                       -DWORK=${CMAKE_CURRENT_BINARY_DIR}/programs/zel-${path}/${name}
                       -DZELCC=${zel_zelcc} -DZELRUN=${zel_zelrun}
                       -DINCLUDE=${CMAKE_SOURCE_DIR}/include
                       -P ${zel_programs_dir}/run.cmake)
    endforeach()
  endforeach()

  # The benchmark workloads (bench/vm) at small sizes, on both paths, and
  # their Lua twins where lua5.4 is installed: all print the same.
  file(GLOB zel_bench_workloads CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/vm/*.zc)
  find_program(ZEL_LUA NAMES lua5.4)
  foreach(prog ${zel_bench_workloads})
    get_filename_component(name ${prog} NAME_WE)
    foreach(path translated observed lockstep)
      set(kind program-${path}/bench)
      string(TOUPPER "-D${path}=1" option)
      if(path STREQUAL "translated")
        set(kind program/bench)
        set(option "")
      endif()
      add_test(NAME ${kind}/${name}
               COMMAND ${CMAKE_COMMAND} -DMODE=zel -DPROGRAM=${prog} ${option}
                       -DEXPECT=${zel_programs_dir}/bench/${name}
                       -DWORK=${CMAKE_CURRENT_BINARY_DIR}/programs/bench-${path}/${name}
                       -DZELCC=${zel_zelcc} -DZELRUN=${zel_zelrun}
                       -DINCLUDE=${CMAKE_SOURCE_DIR}/include
                       -P ${zel_programs_dir}/run.cmake)
    endforeach()
    if(ZEL_LUA)
      add_test(NAME program-lua/bench/${name}
               COMMAND ${CMAKE_COMMAND} -DMODE=lua -DPROGRAM=${prog} -DLUA=${ZEL_LUA}
                       -DEXPECT=${zel_programs_dir}/bench/${name}
                       -DWORK=${CMAKE_CURRENT_BINARY_DIR}/programs/bench-lua/${name}
                       -P ${zel_programs_dir}/run.cmake)
    endif()
  endforeach()

  # The README's first command: the greeting example.
  add_test(NAME program/examples/hello
           COMMAND ${CMAKE_COMMAND} -DMODE=zel -DPROGRAM=${CMAKE_SOURCE_DIR}/examples/hello.zc
                   -DEXPECT=${zel_programs_dir}/examples/hello
                   -DWORK=${CMAKE_CURRENT_BINARY_DIR}/programs/zel-run/examples/hello
                   -DZELCC=${zel_zelcc} -DZELRUN=${zel_zelrun}
                   -DINCLUDE=${CMAKE_SOURCE_DIR}/include
                   -P ${zel_programs_dir}/run.cmake)

  # The host-stub example: a program that calls the host, run with its stubs.
  add_test(NAME program/examples/hoststub
           COMMAND ${CMAKE_COMMAND} -DMODE=zel -DPROGRAM=${CMAKE_SOURCE_DIR}/examples/hoststub/program.zc
                   -DEXPECT=${zel_programs_dir}/examples/hoststub
                   -DWORK=${CMAKE_CURRENT_BINARY_DIR}/programs/zel-run/examples/hoststub
                   -DZELCC=${zel_zelcc} -DZELRUN=${zel_zelrun}
                   -DINCLUDE=${CMAKE_SOURCE_DIR}/include
                   -P ${zel_programs_dir}/run.cmake)

  # Corrupted modules and hostile programs must end with zelrun's own
  # messages and statuses: the loader and interpreter run in-process here, so
  # the sanitizer build checks every mutated module.
  file(GLOB zelrun_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/zelrun/*.cpp)
  list(FILTER zelrun_sources EXCLUDE REGEX "/main\\.cpp$")
endif()
if(TARGET zelrun AND EXISTS ${zel_programs_dir}/corrupt.cpp AND NOT zel_skip_corrupt_modules)
  add_executable(zelrun_corrupt ${zel_programs_dir}/corrupt.cpp ${zelrun_sources})
  target_link_libraries(zelrun_corrupt PRIVATE zelfront)
  add_test(NAME program/corrupt-modules
           COMMAND zelrun_corrupt ${CMAKE_SOURCE_DIR}/include
                   ${CMAKE_CURRENT_BINARY_DIR}/programs/corrupt
                   ${CMAKE_SOURCE_DIR}/examples/hello.zc ${zel_programs_dir}/switch.zc
                   ${zel_programs_dir}/funcptr.zc ${zel_programs_dir}/jumps.zc)
endif()

# (Not in a Windows build made on Linux: these check the expectations, not
# the programs, and the native builds do that.)
if(ZEL_HOST_CC AND NOT CMAKE_CROSSCOMPILING)
  foreach(prog ${zel_programs_common})
    get_filename_component(name ${prog} NAME_WE)
    add_test(NAME program-host/${name}
             COMMAND ${CMAKE_COMMAND} -DMODE=host -DPROGRAM=${prog}
                     -DWORK=${CMAKE_CURRENT_BINARY_DIR}/programs/host-run/${name}
                     -DHOSTCC=${ZEL_HOST_CC} -DPRELUDE=${zel_programs_dir}/host_prelude.h
                     -P ${zel_programs_dir}/run.cmake)
  endforeach()
endif()
