"""MOXTA archives from Python, over libmoxta (loaded with ctypes).
# SPDX-License-Identifier: MIT

    import moxta
    with moxta.open("books.mox") as archive:
        for member in archive.members:
            print(member.name, member.stored_size, member.method_name)
        data = archive.read(archive.members[0])
        archive.extractall("out")

    with moxta.open("new.mox", "a") as archive:    # "a": made when missing
        archive.add(["ch1.txt", "ch2.txt"], solid=True, method=0)
        archive.comment = b"Two chapters"

Paths may be str, bytes or os.PathLike (pathlib). Failures raise moxta.Error,
whose message is the library's. The library is found through the environment
variable MOXTA_LIBRARY, else beside this package where it was installed, else
on the system's library path.
"""

import ctypes
import ctypes.util
import os

__all__ = ["Archive", "Error", "Member", "open", "method_name"]


class Error(Exception):
    """A failed call of the library: `status` is its moxta_status code and the
    message its text (the line the moxta program would have printed)."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status
        self.message = message


class _CMember(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char_p),
        ("directory", ctypes.c_char_p),
        ("method", ctypes.c_int),
        ("stored_size", ctypes.c_int64),
        ("size", ctypes.c_int64),
        ("arc_crc", ctypes.c_uint32),
        ("arc_crc_set", ctypes.c_int),
        ("ext_crc", ctypes.c_uint32),
        ("ext_crc_set", ctypes.c_int),
    ]


def _candidates():
    given = os.environ.get("MOXTA_LIBRARY")
    if given:
        yield given
    try:
        from . import _paths

        yield os.path.join(os.path.dirname(os.path.abspath(__file__)), _paths.LIBRARY_DIR,
                           "libmoxta.so.0")
    except ImportError:
        pass
    found = ctypes.util.find_library("moxta")
    if found:
        yield found
    yield "libmoxta.so.0"


def _load():
    errors = []
    for candidate in _candidates():
        try:
            lib = ctypes.CDLL(candidate)
            break
        except OSError as e:
            errors.append(str(e))
    else:
        raise ImportError("libmoxta not found: " + "; ".join(errors))
    p, i, sz = ctypes.c_void_p, ctypes.c_int, ctypes.c_size_t
    s = ctypes.c_char_p
    signatures = {
        "moxta_version": (s, []),
        "moxta_status_text": (s, [i]),
        "moxta_method_name": (s, [i]),
        "moxta_session_new": (p, []),
        "moxta_session_free": (None, [p]),
        "moxta_session_error": (s, [p]),
        "moxta_archive_open": (i, [p, s, ctypes.POINTER(p)]),
        "moxta_archive_close": (None, [p]),
        "moxta_archive_solid": (i, [p]),
        "moxta_archive_method": (i, [p]),
        "moxta_archive_comment": (ctypes.POINTER(ctypes.c_ubyte), [p, ctypes.POINTER(sz)]),
        "moxta_archive_count": (sz, [p]),
        "moxta_archive_member": (i, [p, sz, ctypes.POINTER(_CMember)]),
        "moxta_archive_extract": (i, [p, sz, s]),
        "moxta_archive_extract_to": (i, [p, sz, s]),
        "moxta_archive_read": (i, [p, sz, ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte)),
                                   ctypes.POINTER(sz)]),
        "moxta_free": (None, [p]),
        "moxta_add": (i, [p, s, ctypes.POINTER(s), sz, i, i]),
        "moxta_set_comment": (i, [p, s, ctypes.c_char_p, sz]),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
    return lib


_lib = _load()
__version__ = _lib.moxta_version().decode()


def method_name(method):
    """The long name of a method number, or None when it names no method."""
    name = _lib.moxta_method_name(method)
    return name.decode() if name is not None else None


def _path(path):
    return os.fsencode(path)


class Member:
    """One member of an archive, as its record holds it."""

    def __init__(self, index, c):
        self.index = index
        self.name = os.fsdecode(c.name)
        self.directory = os.fsdecode(c.directory)
        self.method = c.method
        self.method_name = method_name(c.method)
        self.stored_size = c.stored_size
        # The archive records a file's own size only for a stored member.
        self.size = c.size if c.size >= 0 else None
        self.arc_crc = c.arc_crc if c.arc_crc_set else None
        self.ext_crc = c.ext_crc if c.ext_crc_set else None

    def __repr__(self):
        return "<moxta.Member %r method %d, %d bytes>" % (self.name, self.method, self.stored_size)


class Archive:
    """An archive opened with moxta.open. It has a session of its own; use one
    Archive from one thread at a time."""

    def __init__(self, path, mode="r"):
        if mode not in ("r", "a"):
            raise ValueError("mode must be 'r' or 'a'")
        self.path = os.fspath(path)
        self._session = _lib.moxta_session_new()
        if not self._session:
            raise Error(7, "no session could be made")
        self._handle = None
        self.members = []
        self.solid = False
        self.method = -1
        self._comment = b""
        if mode == "r" or os.path.exists(self.path):
            self._open()

    def _error(self, status):
        if status == 0:
            return None
        message = _lib.moxta_session_error(self._session).decode(errors="replace")
        return Error(status, message or _lib.moxta_status_text(status).decode())

    def _check(self, status):
        error = self._error(status)
        if error is not None:
            raise error

    def _reopen_then_check(self, status):
        # The error is taken before the members are read anew, which is a call too.
        error = self._error(status)
        if os.path.exists(self.path):
            self._open()
        if error is not None:
            raise error

    def _open(self):
        self._release()
        handle = ctypes.c_void_p()
        self._check(_lib.moxta_archive_open(self._session, _path(self.path), ctypes.byref(handle)))
        self._handle = handle
        self.solid = bool(_lib.moxta_archive_solid(handle))
        self.method = _lib.moxta_archive_method(handle)
        size = ctypes.c_size_t()
        data = _lib.moxta_archive_comment(handle, ctypes.byref(size))
        self._comment = ctypes.string_at(data, size.value) if size.value else b""
        members = []
        for index in range(_lib.moxta_archive_count(handle)):
            c = _CMember()
            self._check(_lib.moxta_archive_member(handle, index, ctypes.byref(c)))
            members.append(Member(index, c))
        self.members = members

    def _release(self):
        if self._handle:
            _lib.moxta_archive_close(self._handle)
        self._handle = None

    def _index(self, member):
        if self._handle is None:
            raise Error(1, "the archive holds no members yet")
        if isinstance(member, Member):
            return member.index
        if isinstance(member, int):
            return member
        for m in self.members:
            if m.name == member:
                return m.index
        raise KeyError(member)

    def names(self):
        return [m.name for m in self.members]

    def read(self, member):
        """The bytes of `member` (a Member, its name or its index)."""
        data = ctypes.POINTER(ctypes.c_ubyte)()
        size = ctypes.c_size_t()
        self._check(_lib.moxta_archive_read(self._handle, self._index(member), ctypes.byref(data),
                                            ctypes.byref(size)))
        try:
            return ctypes.string_at(data, size.value)
        finally:
            _lib.moxta_free(data)

    def extract(self, member, dest_dir="."):
        """Writes `member` into `dest_dir` under its name; returns the file's path."""
        index = self._index(member)
        self._check(_lib.moxta_archive_extract(self._handle, index, _path(dest_dir)))
        return os.path.join(os.fspath(dest_dir), self.members[index].name)

    def extractall(self, dest_dir="."):
        """Writes every member into `dest_dir`; returns the paths written."""
        return [self.extract(m, dest_dir) for m in self.members]

    def add(self, paths, solid=False, method=0):
        """Adds the files `paths` (made a solid archive when `solid`, with method
        0 SixPack, 1 LZHUF, 2 KezRLE or 3 KezRLE-2). An existing archive keeps its
        layout. The members are read anew afterwards."""
        if isinstance(paths, (str, bytes, os.PathLike)):
            paths = [paths]
        encoded = [_path(p) for p in paths]
        array = (ctypes.c_char_p * max(len(encoded), 1))(*encoded)
        self._release()
        self._reopen_then_check(_lib.moxta_add(self._session, _path(self.path), array,
                                               len(encoded), 1 if solid else 0, method))

    @property
    def comment(self):
        """The archive's comment as bytes; set it with bytes or str (UTF-8)."""
        return self._comment

    @comment.setter
    def comment(self, text):
        data = text.encode() if isinstance(text, str) else bytes(text)
        self._release()
        self._reopen_then_check(_lib.moxta_set_comment(self._session, _path(self.path), data,
                                                       len(data)))

    def close(self):
        self._release()
        if self._session:
            _lib.moxta_session_free(self._session)
        self._session = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    def __iter__(self):
        return iter(self.members)

    def __len__(self):
        return len(self.members)


def open(path, mode="r"):  # noqa: A001 - the module's entry, as zipfile's is
    """Opens the archive at `path`: mode "r" reads an existing archive, "a"
    also accepts a missing one, which the first add makes."""
    return Archive(path, mode)
