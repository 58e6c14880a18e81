# SPDX-License-Identifier: MIT
# Install rules and packaging.
#
# `cmake --install build [--prefix P]` (DESTDIR honoured) puts the two programs in
# bin, their manual pages in man1, the README, the licence and the example
# configuration in the documentation directory, the shell completions and the
# file-type descriptions under share; lib/CMakeLists.txt adds the library and
# python/CMakeLists.txt the Python module. Every destination is relative, so
# the prefix and DESTDIR decide where things land. Tools, tests and benchmarks are
# not installed.
#
# `cpack -G DEB` (or plain `cpack`) builds a Debian package from these rules;
# where no dpkg tools are present the default generator is TGZ. The package
# carries what Debian asks of one (cmake/deb_prebuild.cmake): the licence as a
# machine-readable copyright file, a changelog, compressed manual pages,
# stripped programs, the mailcap entry of its MIME type.

include(GNUInstallDirs)

install(TARGETS moxta moxtax RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/moxta.1 ${PROJECT_SOURCE_DIR}/man/moxtax.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(EXISTS ${PROJECT_SOURCE_DIR}/examples/moxta.ini)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/moxta.ini
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

# Shell completions, where each shell looks for them: bash-completion's
# completions directory and fish's vendor completions load the file named after
# the command (moxtax's is a link to moxta's), zsh finds _moxta in its
# site-functions (in the Debian package: vendor-completions, see
# cmake/deb_prebuild.cmake).
set(MOXTA_COMPLETION_LINKS ${CMAKE_CURRENT_BINARY_DIR}/completion-links)
file(MAKE_DIRECTORY ${MOXTA_COMPLETION_LINKS})
file(CREATE_LINK moxta ${MOXTA_COMPLETION_LINKS}/moxtax SYMBOLIC)
file(CREATE_LINK moxta.fish ${MOXTA_COMPLETION_LINKS}/moxtax.fish SYMBOLIC)
install(FILES ${PROJECT_SOURCE_DIR}/completions/moxta.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME moxta)
install(FILES ${MOXTA_COMPLETION_LINKS}/moxtax
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/completions/_moxta
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
install(FILES ${PROJECT_SOURCE_DIR}/completions/moxta.fish ${MOXTA_COMPLETION_LINKS}/moxtax.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

# File-type detection: a fragment of magic(5) for file(1) (used with `file -m`,
# nothing reads it by itself) and the MIME type for shared-mime-info, which
# desktops and file managers read once update-mime-database has run.
install(FILES ${PROJECT_SOURCE_DIR}/filetype/moxta.magic DESTINATION ${CMAKE_INSTALL_DATADIR}/moxta)
install(FILES ${PROJECT_SOURCE_DIR}/filetype/moxta.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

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

# The date of this release, for the package's changelog (RFC 2822).
set(MOXTA_RELEASE_DATE "Tue, 22 Dec 2026 00:00:00 +0000")

# Debian's copyright file in its machine-readable format, made from LICENSE: the
# copyright line, then the licence text as a License paragraph (Expat is Debian's
# name for the MIT licence).
file(READ ${PROJECT_SOURCE_DIR}/LICENSE moxta_license)
if(NOT moxta_license MATCHES "\nCopyright \\(c\\) ([^\n]*)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) ...\" followed by the licence text")
endif()
set(moxta_copyright_holder "${CMAKE_MATCH_1}")
string(REPLACE "\n" "\n " moxta_license_text " ${CMAKE_MATCH_2}")
string(REPLACE "\n \n" "\n .\n" moxta_license_text "${moxta_license_text}")
set(MOXTA_DEB_DIR ${CMAKE_CURRENT_BINARY_DIR}/deb)
file(WRITE ${MOXTA_DEB_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: moxta\n"
  "\n"
  "Files: *\n"
  "Copyright: ${moxta_copyright_holder}\n"
  "License: Expat\n"
  "${moxta_license_text}\n")
file(WRITE ${MOXTA_DEB_DIR}/changelog.Debian
  "moxta (${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium\n"
  "\n"
  "  * Release ${PROJECT_VERSION} (build 169), packaged from its source tree.\n"
  "\n"
  " -- ${MOXTA_PACKAGE_MAINTAINER}  ${MOXTA_RELEASE_DATE}\n")
# The mailcap entry that declares the package's handler of its MIME type: mail
# clients list an attached archive with moxtax, which never writes an archive
# and never starts another program.
file(WRITE ${MOXTA_DEB_DIR}/mailcap
  "application/x-moxta; moxtax v %s; copiousoutput; description=MOXTA archive\n")
file(WRITE ${MOXTA_DEB_DIR}/lintian-overrides
  "# The configuration key is spelt so in the files the archiver reads.\n"
  "moxta: typo-in-manual-page extention extension [usr/share/man/man1/moxta.1.gz:*]\n")

# Read by cmake/deb_prebuild.cmake, which turns the installed tree into a Debian
# one before cpack packs it.
set(CPACK_MOXTA_DEB_DIR ${MOXTA_DEB_DIR})
set(CPACK_MOXTA_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_MOXTA_BINDIR ${CMAKE_INSTALL_BINDIR})
set(CPACK_MOXTA_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_MOXTA_DATADIR ${CMAKE_INSTALL_DATADIR})
set(CPACK_MOXTA_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(CPACK_MOXTA_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
set(CPACK_MOXTA_PYTHONDIR ${MOXTA_PYTHON_DIR})
set(CPACK_MOXTA_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_prebuild.cmake)

include(CPack)
