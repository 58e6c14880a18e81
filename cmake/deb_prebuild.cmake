# SPDX-License-Identifier: MIT
#
# Run by cpack after the install into its staging tree and before it packs it
# (CPACK_PRE_BUILD_SCRIPTS). For the Debian package it turns the tree into what
# Debian asks of one; other generators get the tree as installed.
#   - the manual pages compressed (gzip -9n, as the dpkg tools expect);
#   - the programs without the sections a package leaves out (.comment, .note);
#   - the licence as usr/share/doc/moxta/copyright in the machine-readable
#     format, instead of LICENSE; the changelog as changelog.Debian.gz;
#   - lintian's overrides for what is meant as it is;
#   - the mailcap entry of the MIME type (usr/lib/mime/packages/moxta);
#   - the zsh completion in Debian's vendor-completions, not site-functions,
#     which Debian leaves to the local administrator;
#   - without the library, its header, its CMake and pkg-config files and the
#     Python module: the package holds the programs (a library package would
#     be one of its own).

if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
if(CPACK_PACKAGING_INSTALL_PREFIX)
  set(root "${root}${CPACK_PACKAGING_INSTALL_PREFIX}")
endif()
set(doc "${root}/${CPACK_MOXTA_DOCDIR}")

function(moxta_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}")
  endif()
endfunction()

file(GLOB moxta_library_files "${root}/${CPACK_MOXTA_LIBDIR}/libmoxta*")
list(APPEND moxta_library_files "${root}/${CPACK_MOXTA_INCLUDEDIR}/moxta.h"
     "${root}/${CPACK_MOXTA_LIBDIR}/cmake/moxta" "${root}/${CPACK_MOXTA_LIBDIR}/pkgconfig/moxta.pc")
if(CPACK_MOXTA_PYTHONDIR)
  list(APPEND moxta_library_files "${root}/${CPACK_MOXTA_PYTHONDIR}/moxta")
endif()
file(REMOVE_RECURSE ${moxta_library_files})
# Directories the removal left empty go too.
moxta_run(find "${root}" -mindepth 1 -type d -empty -delete)

file(GLOB pages "${root}/${CPACK_MOXTA_MANDIR}/man1/*.1")
foreach(page IN LISTS pages)
  moxta_run(gzip -9nf "${page}")
endforeach()

if(CPACK_MOXTA_STRIP)
  foreach(program moxta moxtax)
    moxta_run("${CPACK_MOXTA_STRIP}" --remove-section=.comment --remove-section=.note
              --strip-unneeded "${root}/${CPACK_MOXTA_BINDIR}/${program}")
  endforeach()
endif()

# file(COPY_FILE) rather than file(INSTALL), which would put cpack's DESTDIR in
# front of the staging tree a second time.
function(moxta_add_file name destination)
  get_filename_component(dir "${destination}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  file(COPY_FILE "${CPACK_MOXTA_DEB_DIR}/${name}" "${destination}")
  file(CHMOD "${destination}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

file(REMOVE "${doc}/LICENSE")
moxta_add_file(copyright "${doc}/copyright")
moxta_add_file(changelog.Debian "${doc}/changelog.Debian")
moxta_run(gzip -9nf "${doc}/changelog.Debian")
moxta_add_file(mailcap "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/lib/mime/packages/moxta")
moxta_add_file(lintian-overrides "${root}/${CPACK_MOXTA_DATADIR}/lintian/overrides/moxta")

set(zsh "${root}/${CPACK_MOXTA_DATADIR}/zsh")
file(MAKE_DIRECTORY "${zsh}/vendor-completions")
file(RENAME "${zsh}/site-functions/_moxta" "${zsh}/vendor-completions/_moxta")
file(REMOVE_RECURSE "${zsh}/site-functions")
