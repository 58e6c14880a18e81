// SPDX-License-Identifier: MIT
/* list_extract ARCHIVE [DIR]: lists the members of a MOXTA archive through
 * libmoxta and, given DIR, extracts every member into it. Build it against the
 * installed library:
 *   cc list_extract.c $(pkg-config --cflags --libs moxta) -o list_extract
 * or with CMake: find_package(moxta) and link moxta::moxta (see CMakeLists.txt
 * beside this file). Exit status 0 when everything worked, 1 otherwise. */
#include <inttypes.h>
#include <stdio.h>

#include <moxta.h>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: %s ARCHIVE [DIR]\n", argv[0]);
    return 2;
  }
  moxta_session* session = moxta_session_new();
  if (!session) {
    fprintf(stderr, "no session\n");
    return 1;
  }
  moxta_archive* archive = NULL;
  moxta_status status = moxta_archive_open(session, argv[1], &archive);
  if (status != MOXTA_OK) {
    fprintf(stderr, "%s: %s (%s)\n", argv[1], moxta_status_text(status),
            moxta_session_error(session));
    moxta_session_free(session);
    return 1;
  }
  printf("%s: %s, %zu members\n", argv[1], moxta_archive_solid(archive) ? "solid" : "distributed",
         moxta_archive_count(archive));
  int failed = 0;
  for (size_t i = 0; i < moxta_archive_count(archive); ++i) {
    moxta_member m;
    moxta_archive_member(archive, i, &m);
    const char* method = moxta_method_name(m.method);
    printf("%-20s %10" PRId64 " %-36s %08" PRIx32 "\n", m.name, m.stored_size,
           method ? method : "(unknown)", m.ext_crc);
    if (argc == 3) {
      status = moxta_archive_extract(archive, i, argv[2]);
      if (status != MOXTA_OK) {
        fprintf(stderr, "%s: %s (%s)\n", m.name, moxta_status_text(status),
                moxta_session_error(session));
        failed = 1;
      }
    }
  }
  moxta_archive_close(archive);
  moxta_session_free(session);
  return failed;
}
