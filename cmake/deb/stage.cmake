# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) once it has installed the files
# into its staging directory.  The Debian package gets what Debian's policy
# asks of one and `cmake --install` leaves to the packager: the manual pages
# compressed, a changelog, the lintian overrides (cmake/deb/lintian-overrides
# says why each), and programs stripped of their .comment and .note sections
# as Debian strips them.  Other packages are left as installed.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")

# gzip -9n: no name and no time stamp, so the same files give the same bytes.
find_program(ZEL_GZIP gzip REQUIRED)
function(compress file)
  execute_process(COMMAND "${ZEL_GZIP}" -9nf "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed: ${rc}")
  endif()
endfunction()

file(GLOB pages "${root}/share/man/man*/*.[1-9]")
foreach(page ${pages})
  compress("${page}")
endforeach()

# A native package's changelog, in Debian's format: one entry, this version.
file(WRITE "${doc}/changelog"
     "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
     "  * Version ${CPACK_PACKAGE_VERSION} of the ZEL tool chain.\n\n"
     " -- ${CPACK_PACKAGE_CONTACT}  ${CPACK_ZEL_CHANGELOG_DATE}\n")
compress("${doc}/changelog")

file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
file(COPY_FILE "${CPACK_ZEL_DEB_DIR}/lintian-overrides" "${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}")
file(CHMOD "${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

find_program(ZEL_STRIP NAMES "${CPACK_ZEL_STRIP}" strip)
if(ZEL_STRIP)
  file(GLOB programs "${root}/bin/*")
  foreach(program ${programs})
    execute_process(COMMAND "${ZEL_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "strip ${program} failed: ${rc}")
    endif()
  endforeach()
endif()
