# Install rules and packaging.
#
# `cmake --install build [--prefix P]` (DESTDIR honoured) puts the two programs in
# bin, their manual pages in man1 and the README with the example configuration in
# the documentation directory. Every destination is relative, so the prefix and
# DESTDIR decide where things land. Tools, tests and benchmarks are not installed.
#
# `cpack -G DEB` (or plain `cpack`) builds a Debian package from these rules;
# where no dpkg tools are present the default generator is TGZ.

include(GNUInstallDirs)

install(TARGETS moxta moxtax RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/moxta.1 ${PROJECT_SOURCE_DIR}/man/moxtax.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(EXISTS ${PROJECT_SOURCE_DIR}/examples/moxta.ini)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/moxta.ini
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

# --- Packaging -------------------------------------------------------------------

set(MOXTA_PACKAGE_MAINTAINER "MOXTA maintainers <moxta@example.org>"
    CACHE STRING "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME moxta)
set(CPACK_PACKAGE_VENDOR "MOXTA")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${MOXTA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "file archiver with solid archives and a front end for other archivers")
# Debian wants the long description wrapped; an empty line starts a paragraph.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "MOXTA packs files into archives of its own format (.mox), lists and tests\n"
  "them, extracts members and stores a comment in an archive. An archive is\n"
  "either distributed (every member compressed by itself) or solid (all members\n"
  "compressed as one stream). Four methods are built in: SixPack, LZHUF, KezRLE\n"
  "and KezRLE-2. With a moxta.ini beside the program, MOXTA also hands archives\n"
  "of other archivers, such as zip or tar, to those programs.\n"
  "\n"
  "The package holds moxta, the full edition, and moxtax, an extraction-only\n"
  "edition that never writes an archive and never starts another program.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MOXTA_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The example profiles hand zip files to these; the programs run without them.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "zip, unzip")

find_program(MOXTA_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(MOXTA_DPKG_DEB dpkg-deb)
mark_as_advanced(MOXTA_DPKG_SHLIBDEPS MOXTA_DPKG_DEB)
if(MOXTA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # The programs need the C and C++ runtimes and nothing else.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()

if(MOXTA_DPKG_DEB)
  set(CPACK_GENERATOR DEB)
else()
  set(CPACK_GENERATOR TGZ)
endif()

# Debian packages carry their manual pages compressed (gzip -9n, as dpkg tools
# expect); the plain install keeps them as they are.
set(MOXTA_DEB_MANPAGES ${CMAKE_CURRENT_BINARY_DIR}/moxta_deb_manpages.cmake)
file(WRITE ${MOXTA_DEB_MANPAGES} [[
if(CPACK_GENERATOR STREQUAL "DEB")
  file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.1")
  list(FILTER pages INCLUDE REGEX "/man1/[^/]*\\.1$")
  foreach(page IN LISTS pages)
    execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip failed on ${page}")
    endif()
  endforeach()
endif()
]])
set(CPACK_PRE_BUILD_SCRIPTS ${MOXTA_DEB_MANPAGES})

include(CPack)
