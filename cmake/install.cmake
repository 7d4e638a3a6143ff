# What `cmake --install` puts under the prefix, and the packages that cpack
# makes of it:
#
#   bin/                      zelcc, structgen, every program of tools/
#   share/zel/include/        the C library headers of the virtual machine
#   share/man/man1/           the manual pages
#   share/doc/zel/            the READMEs, the dialect's reference, the
#                             editor settings and the examples
#   lib/cmake/ZEL/            the CMake package (find_package(ZEL))
#
# zelcc and structgen find the headers from their own place: after every
# -i directory they search <prefix>/share/zel/include (driver/program.cpp).
include(GNUInstallDirs)

set(ZEL_INSTALL_PROGRAMS zelcc ${ZEL_TOOLS})
if(TARGET structgen)
  list(APPEND ZEL_INSTALL_PROGRAMS structgen)
endif()
install(TARGETS ${ZEL_INSTALL_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(ZEL_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_DATADIR}/zel/include)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/ DESTINATION ${ZEL_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")

# A manual page for each installed program that has one, made at install
# time: @PREFIX@ in a page is the prefix it is installed under (--prefix).
foreach(program ${ZEL_INSTALL_PROGRAMS})
  if(EXISTS ${CMAKE_SOURCE_DIR}/docs/man/${program}.1)
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    install(CODE "set(PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
configure_file(\"${CMAKE_SOURCE_DIR}/docs/man/${program}.1\" \"${page}\" @ONLY)")
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

set(ZEL_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/zel)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${ZEL_INSTALL_DOCDIR})
foreach(tool ${ZEL_TOOLS})
  if(EXISTS ${CMAKE_SOURCE_DIR}/tools/${tool}/README.md)
    install(FILES ${CMAKE_SOURCE_DIR}/tools/${tool}/README.md DESTINATION ${ZEL_INSTALL_DOCDIR}
            RENAME ${tool}.md)
  endif()
endforeach()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${ZEL_INSTALL_DOCDIR}
        PATTERN man EXCLUDE)  # the manual pages go to share/man
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${ZEL_INSTALL_DOCDIR}/examples)

# The CMake package: its files find the programs and headers relative to
# their own place, so the installed tree can be moved.
include(CMakePackageConfigHelpers)
set(ZEL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZEL)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/ZELConfigVersion.cmake
  VERSION ${ZEL_PACKAGE_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/package/ZELConfig.cmake
              ${CMAKE_SOURCE_DIR}/cmake/package/ZELCompile.cmake
              ${CMAKE_BINARY_DIR}/ZELConfigVersion.cmake
        DESTINATION ${ZEL_INSTALL_CMAKEDIR})

# Packages: a Debian package and a .tar.gz on Linux, a .zip for Windows.
set(CPACK_PACKAGE_NAME zel)
set(CPACK_PACKAGE_VENDOR "ZEL tool chain developers")
set(CPACK_PACKAGE_CONTACT "ZEL tool chain developers <zel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Compiler and tools for ZEL extension programs of the Tessellarium CAD host")
set(CPACK_PACKAGE_VERSION ${ZEL_PACKAGE_VERSION})
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
  endif()
  # The optimized programs are linked statically; other builds name the
  # shared libraries they need.
  find_program(ZEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(ZEL_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()
include(CPack)
