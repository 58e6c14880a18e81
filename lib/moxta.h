// SPDX-License-Identifier: MIT
/* libmoxta: reading and writing MOXTA archives from C (and anything that can
 * call C).
 *
 * Sessions. Every call works in a session (moxta_session_new): it owns the
 * temporary files of its calls (in a private directory under $TMPDIR, or /tmp),
 * the archive locks it holds, the LZHUF codec's history and the text of its last
 * error. Sessions share nothing, so different threads may each use their own
 * session at the same time; one session (and the archives opened in it) must be
 * used by one thread at a time. The library keeps no global state of its own;
 * the one thing it shares is the process's table of files to remove when a
 * signal ends the process (installed by programs, never by the library).
 *
 * Messages. The library prints nothing. A session's messages (the lines the
 * moxta program would print: progress, warnings, errors) go to a callback when
 * one is installed with moxta_session_set_sink; otherwise they are dropped.
 * The last error message of a failed call is kept: moxta_session_error.
 *
 * Results. Every call that can fail returns a moxta_status: MOXTA_OK (0) or an
 * error code; moxta_status_text names a code.
 *
 * Ownership. Handles are made by the library and freed by their own call:
 * moxta_session_free, moxta_archive_close. Texts and member information
 * returned by the library stay owned by the handle they came from and are valid
 * until it is freed (the error text until the session's next call). Buffers the
 * library allocates for the caller (moxta_archive_read) are freed with
 * moxta_free. Strings passed in are only read during the call.
 */
#ifndef MOXTA_H
#define MOXTA_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(MOXTA_BUILDING)
#define MOXTA_API __declspec(dllexport)
#elif defined(__GNUC__) && !defined(_WIN32)
#define MOXTA_API __attribute__((visibility("default")))
#else
#define MOXTA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct moxta_session moxta_session;
typedef struct moxta_archive moxta_archive;

typedef enum moxta_status {
  MOXTA_OK = 0,
  MOXTA_ERROR_ARGUMENT = 1,   /* a null handle, an index out of range, a bad method */
  MOXTA_ERROR_OPEN = 2,       /* a file or archive can't be opened or read */
  MOXTA_ERROR_FORMAT = 3,     /* not a MOXTA archive, a wrong version, damaged records */
  MOXTA_ERROR_DATA = 4,       /* a checksum does not match, a stream is damaged */
  MOXTA_ERROR_WRITE = 5,      /* a file can't be written */
  MOXTA_ERROR_INCOMPLETE = 6, /* the call did not do all it was asked (e.g. a file not added) */
  MOXTA_ERROR_MEMORY = 7,
  MOXTA_ERROR_FAILED = 8      /* any other failure; see moxta_session_error */
} moxta_status;

typedef enum moxta_level {
  MOXTA_MESSAGE_INFO = 0,     /* progress lines, tables */
  MOXTA_MESSAGE_WARNING = 1,
  MOXTA_MESSAGE_ERROR = 2
} moxta_level;

/* Receives each message of a session: its level and its text (bytes as the
 * program would print them, with their line ends; valid during the call). */
typedef void (*moxta_sink)(void* user, moxta_level level, const char* text);

/* "0.93". */
MOXTA_API const char* moxta_version(void);

/* A constant text for `status`. */
MOXTA_API const char* moxta_status_text(moxta_status status);

/* The long name of a method (-1 stored, 0 SixPack, 1 LZHUF, 2 KezRLE,
 * 3 KezRLE-2), or NULL for a number that names no method. */
MOXTA_API const char* moxta_method_name(int method);

/* A new session, or NULL when memory is short. */
MOXTA_API moxta_session* moxta_session_new(void);

/* Removes the session's temporary files and frees it; archives still open in it
 * are closed. NULL is ignored. */
MOXTA_API void moxta_session_free(moxta_session* session);

/* Sends the session's messages to `sink` (NULL: drop them again). */
MOXTA_API void moxta_session_set_sink(moxta_session* session, moxta_sink sink, void* user);

/* Receives the progress of a session's long steps (copying, compressing,
 * expanding, checksumming): `done` bytes of `total` (0 when unknown) for the
 * file `subject`, at each step's start and as it goes. */
typedef void (*moxta_progress)(void* user, const char* subject, int64_t done, int64_t total);

/* Reports the session's progress to `progress` (NULL: no more reports). */
MOXTA_API void moxta_session_set_progress(moxta_session* session, moxta_progress progress,
                                          void* user);

/* The last error message of the session's last failed call ("" when there is
 * none), without its line end. */
MOXTA_API const char* moxta_session_error(const moxta_session* session);

/* Opens the archive at `path` for reading: the header, the comment and the
 * member records are read (a solid archive is expanded into a temporary file of
 * the session). On success *archive is a new handle. */
MOXTA_API moxta_status moxta_archive_open(moxta_session* session, const char* path,
                                          moxta_archive** archive);

/* Closes an archive handle (NULL is ignored). */
MOXTA_API void moxta_archive_close(moxta_archive* archive);

/* 1 for a solid archive, 0 for a distributed one. */
MOXTA_API int moxta_archive_solid(const moxta_archive* archive);

/* A solid archive's method (for a distributed one each member has its own: -1). */
MOXTA_API int moxta_archive_method(const moxta_archive* archive);

/* The comment's bytes (owned by the handle) and their number. */
MOXTA_API const unsigned char* moxta_archive_comment(const moxta_archive* archive,
                                                     size_t* size);

/* The number of members. */
MOXTA_API size_t moxta_archive_count(const moxta_archive* archive);

typedef struct moxta_member {
  const char* name;        /* the stored name (owned by the archive handle) */
  const char* directory;   /* the directory the file was added from, as stored */
  int method;              /* -1 stored, else the method that compressed it */
  int64_t stored_size;     /* bytes of data in the archive */
  int64_t size;            /* the file's own size when the archive records it
                              (stored members), else -1 */
  uint32_t arc_crc;        /* checksum of the data as stored */
  int arc_crc_set;
  uint32_t ext_crc;        /* checksum of the file itself */
  int ext_crc_set;
} moxta_member;

/* Fills *member with member `index` (0-based). */
MOXTA_API moxta_status moxta_archive_member(const moxta_archive* archive, size_t index,
                                            moxta_member* member);

/* Extracts member `index` into the directory `dest_dir`, under its stored name
 * without any directory part (a name that is empty, "." or ".." fails with
 * MOXTA_ERROR_ARGUMENT). A file of that name is replaced. */
MOXTA_API moxta_status moxta_archive_extract(moxta_archive* archive, size_t index,
                                             const char* dest_dir);

/* Extracts member `index` into the file `path` (created or replaced). */
MOXTA_API moxta_status moxta_archive_extract_to(moxta_archive* archive, size_t index,
                                                const char* path);

/* Reads member `index` into a new buffer: *data (free it with moxta_free) and
 * *size. */
MOXTA_API moxta_status moxta_archive_read(moxta_archive* archive, size_t index,
                                          unsigned char** data, size_t* size);

/* Frees a buffer the library allocated for the caller. */
MOXTA_API void moxta_free(void* data);

/* Adds the `count` files in `paths` to the archive at `path` (made when
 * missing; the path is taken as given, no ".mox" is added), each stored under
 * its last path component: a solid archive when
 * `solid` is non-zero, compressed with `method` (0..3). An existing archive keeps
 * its own layout, as the program does. MOXTA_ERROR_INCOMPLETE when the archive
 * was written but a file was left out (see the messages). */
MOXTA_API moxta_status moxta_add(moxta_session* session, const char* path,
                                 const char* const* paths, size_t count, int solid, int method);

/* Stores `size` bytes of `comment` as the comment of the archive at `path`. */
MOXTA_API moxta_status moxta_set_comment(moxta_session* session, const char* path,
                                         const unsigned char* comment, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* MOXTA_H */
