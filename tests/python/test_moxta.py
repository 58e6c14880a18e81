# SPDX-License-Identifier: MIT
"""The Python module over the built library: archives written and read through
it and by the moxta program, pathlib paths, the comment, and errors."""
import os
import pathlib
import subprocess

import pytest

import moxta

PROGRAM = os.environ.get("MOXTA_PROGRAM")


def lines(seed, n):
    return "".join("line %d of the text\n" % (i * seed % 97) for i in range(n)).encode()


@pytest.fixture
def files(tmp_path):
    (tmp_path / "a.txt").write_bytes(lines(3, 300))
    (tmp_path / "b.bin").write_bytes(bytes(range(256)) * 4)
    return tmp_path


@pytest.mark.parametrize("method", [0, 1, 2, 3])
@pytest.mark.parametrize("solid", [False, True])
def test_add_then_read_extract(files, method, solid):
    path = files / "m.mox"
    with moxta.open(path, "a") as archive:
        archive.add([files / "a.txt", str(files / "b.bin")], solid=solid, method=method)
        assert archive.solid == solid
        assert archive.names() == ["a.txt", "b.bin"]
        b = archive.members[1]
        assert b.method == (-1 if solid else method)
        assert b.ext_crc is not None and b.arc_crc is not None
        assert (b.size == 1024) if solid else (b.size is None)
        assert archive.read("a.txt") == (files / "a.txt").read_bytes()
        out = files / "out"
        out.mkdir()
        written = archive.extractall(out)
        assert [pathlib.Path(p).name for p in written] == ["a.txt", "b.bin"]
        assert (out / "b.bin").read_bytes() == (files / "b.bin").read_bytes()


@pytest.mark.skipif(not PROGRAM, reason="MOXTA_PROGRAM not set")
def test_the_program_reads_what_the_module_wrote_and_back(files):
    with moxta.open(files / "lib.mox", "a") as archive:
        archive.add([files / "a.txt"], method=2)
    listed = subprocess.run([PROGRAM, "v", "lib.mox"], cwd=files, capture_output=True)
    assert listed.returncode == 0
    assert b"a.txt" in listed.stdout and b"-KEZRLE -" in listed.stdout
    made = subprocess.run([PROGRAM, "a", "-S", "-C1", "prog.mox", "a.txt", "b.bin"], cwd=files,
                          capture_output=True)
    assert made.returncode == 0
    with moxta.open(files / "prog.mox") as archive:
        assert archive.method == 1 and archive.solid
        assert archive.read(archive.members[1]) == (files / "b.bin").read_bytes()


def test_comment_get_and_set(files):
    path = files / "c.mox"
    with moxta.open(path, "a") as archive:
        archive.add(files / "a.txt", method=2)
        assert archive.comment == b""
        archive.comment = "first words\r\n"
        assert archive.comment == b"first words\r\n"
        assert archive.read(0) == (files / "a.txt").read_bytes()
    with moxta.open(path) as archive:
        assert archive.comment == b"first words\r\n"


def test_errors_carry_the_library_message(files):
    with pytest.raises(moxta.Error) as e:
        moxta.open(files / "a.txt")
    assert e.value.message == "Error: File is not a MOXTA archive"
    assert e.value.status == 3
    with pytest.raises(moxta.Error) as e:
        moxta.open(files / "absent.mox")
    assert "unable to open" in e.value.message
    with moxta.open(files / "d.mox", "a") as archive:
        with pytest.raises(moxta.Error) as e:
            archive.add([files / "missing"], method=2)
        assert "missing cannot be opened for read" in e.value.message
        with pytest.raises(KeyError):
            archive.read("no such member")


def test_method_names():
    assert moxta.method_name(0) == "SixPack, by Orvel, mods. Brisco"
    assert moxta.method_name(4) is None
    assert moxta.__version__ == "0.93"
