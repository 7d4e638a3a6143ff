# The Debian package of the build, as cpack makes it, checked by lintian
# (Debian's own checks, run by ctest):
#   cmake -DBUILD=DIR -DWORK=DIR -DLINTIAN=PATH -P lintian.cmake
# Every error or warning lintian reports fails the test, and so does a
# package without the files Debian asks of one; lintian's informational and
# pedantic tags are shown.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} --config ${BUILD}/CPackConfig.cmake -G DEB -B ${WORK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB debs ${WORK}/*.deb)
if(NOT rc EQUAL 0 OR NOT debs)
  message(FATAL_ERROR "cpack failed (${rc}):\n${out}${err}")
endif()

execute_process(COMMAND dpkg-deb --contents ${debs} OUTPUT_VARIABLE contents RESULT_VARIABLE rc)
foreach(want "./usr/share/doc/zel/copyright" "./usr/share/doc/zel/changelog.gz"
             "./usr/share/man/man1/zelcc.1.gz" "./usr/share/lintian/overrides/zel" "./usr/bin/zelcc")
  string(FIND "${contents}" " ${want}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the package has no ${want}:\n${contents}")
  endif()
endforeach()

# (Overridden tags are not shown: with --show-overrides lintian fails on
# them too.)
execute_process(COMMAND ${LINTIAN} --allow-root --fail-on error,warning --display-info --pedantic ${debs}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lintian reports errors or warnings (status ${rc})")
endif()
