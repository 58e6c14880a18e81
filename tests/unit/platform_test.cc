// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/memstream.h"
#include "platform/numbers.h"
#include "platform/path.h"
#include "platform/progdir.h"

using namespace moxta;

namespace {

// Checks path splitting and merging, number parsing, thread counts, the program's directory and,
// under glibc, FILE streams over memory. The larger sets of cases are tables whose loops print the
// input, so a failing row can be told apart. No state is shared between tests. Within the memory
// stream test the order matters, since a step relies on the position or sink contents left by the
// one before.
struct SplitCase {
  const char* path;
  bool dos;
  const char* drive;
  const char* dir;
  const char* base;
  const char* ext;
};

TEST(Path, Split) {
  // With dos set, the base is cut to eight characters and the extension to its dot plus three. The
  // last dot starts the extension, unless it leads the name, as in .profile.
  const SplitCase cases[] = {
      {"D:\\WORK\\A.TXT", false, "D:", "\\WORK\\", "A", ".TXT"},
      {"a/b/c.tar.gz", false, "", "a/b/", "c.tar", ".gz"},
      {".profile", false, "", "", ".profile", ""},
      {"dir/", false, "", "dir/", "", ""},
      {"LONGBASENAME.EXTENSION", true, "", "", "LONGBASE", ".EXT"},
      {"LONGBASENAME.EXTENSION", false, "", "", "LONGBASENAME", ".EXTENSION"},
      {"x/y\\z", false, "", "x/y\\", "z", ""},
  };
  for (const SplitCase& c : cases) {
    PathParts p = SplitPath(c.path, c.dos);
    EXPECT_EQ(p.drive, c.drive) << c.path;
    EXPECT_EQ(p.dir, c.dir) << c.path;
    EXPECT_EQ(p.base, c.base) << c.path;
    EXPECT_EQ(p.ext, c.ext) << c.path;
  }
}

// A missing slash or dot is put in between the parts, while an empty extension adds no dot.
TEST(Path, Merge) {
  EXPECT_EQ(MergePath("", "", "NEW", ".mox"), "NEW.mox");
  EXPECT_EQ(MergePath("", "dir", "a", "zip"), "dir/a.zip");
  EXPECT_EQ(MergePath("C:", "\\W\\", "a", ""), "C:\\W\\a");
}

TEST(Numbers, Decimal) {
  EXPECT_EQ(ParseDecimal(""), 0);
  EXPECT_EQ(ParseDecimal("  -12x"), -12);
  EXPECT_EQ(ParseDecimal("+7"), 7);
  EXPECT_EQ(ParseDecimal("x7"), 0);
  EXPECT_EQ(ParseDecimal("4294967297"), 1);  // modulo 2^32
}

TEST(Numbers, CNotation) {
  EXPECT_EQ(ParseCNumber("0x10"), 16);
  EXPECT_EQ(ParseCNumber("0X1f"), 31);
  EXPECT_EQ(ParseCNumber("020"), 16);
  EXPECT_EQ(ParseCNumber("16"), 16);
  EXPECT_EQ(ParseCNumber(" -0x10"), -16);
  // The leading 0 selects octal, where 8 is no digit, so parsing stops at value 0.
  EXPECT_EQ(ParseCNumber("08"), 0);
  EXPECT_EQ(ParseCNumber("0x"), 0);
}

// A setting that is not wholly a positive number falls back to the cores; either source is held
// within 1 to 256.
TEST(Numbers, ThreadCount) {
  const struct {
    const char* setting;
    long cores;
    int threads;
  } cases[] = {
      {nullptr, 8, 8}, {"", 8, 8},    {"1", 8, 1},     {"3", 8, 3},   {"300", 8, 256},
      {"0", 8, 8},     {"-2", 8, 8},  {"4x", 8, 8},    {"x", 8, 8},   {nullptr, 0, 1},
      {nullptr, -1, 1}, {nullptr, 1000, 256},
  };
  for (const auto& c : cases) {
    // Streaming a null char pointer is undefined, hence the substitute text.
    EXPECT_EQ(ThreadCount(c.setting, c.cores), c.threads) << (c.setting ? c.setting : "unset");
  }
}

TEST(ProgramDirectory, FromArgumentOrExecutable) {
  EXPECT_EQ(ProgramDirectory("/usr/bin/moxta"), "/usr/bin/");
  EXPECT_EQ(ProgramDirectory("./moxta"), "./");
  std::string self = ProgramDirectory("moxta");
  // Must stop the test here, because back() on an empty string is undefined.
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self.back(), '/');
}

}  // namespace

#if defined(__GLIBC__)
// A memory reader gives back its bytes and seeks within them; a memory writer
// keeps what fits under its limit and fails, as a full disk does, past it.
TEST(MemoryStreams, ReadSeekAndBoundedWrite) {
  const std::string data = "0123456789abcdef";
  FILE* in = moxta::OpenMemoryReader(data.data(), data.size());
  ASSERT_NE(in, nullptr);
  char buf[32] = {};
  EXPECT_EQ(fread(buf, 1, sizeof buf, in), data.size());
  EXPECT_EQ(std::string(buf, data.size()), data);
  EXPECT_EQ(fseeko(in, 10, SEEK_SET), 0);
  EXPECT_EQ(fgetc(in), 'a');
  EXPECT_EQ(fseeko(in, 0, SEEK_END), 0);
  EXPECT_EQ(ftello(in), 16);
  EXPECT_EQ(fgetc(in), EOF);
  // Offset 16, the end, is a valid position; 17 is refused.
  EXPECT_NE(fseeko(in, 17, SEEK_SET), 0);
  fclose(in);

  moxta::MemorySink sink;
  sink.limit = 10000;
  FILE* out = moxta::OpenMemoryWriter(&sink);
  ASSERT_NE(out, nullptr);
  const std::string block(6000, 'x');
  EXPECT_EQ(fwrite(block.data(), 1, block.size(), out), block.size());
  EXPECT_EQ(fflush(out), 0);
  EXPECT_EQ(sink.bytes, block);
  EXPECT_FALSE(sink.overflow);
  // Past the limit the write fails as on a full disk (when the stream's
  // buffer goes to the sink).
  fwrite(block.data(), 1, block.size(), out);
  // 6000 + 6000 bytes exceed the limit of 10000.
  EXPECT_NE(fflush(out), 0);
  EXPECT_NE(ferror(out), 0);
  EXPECT_TRUE(sink.overflow);
  EXPECT_LE(sink.bytes.size(), sink.limit);
  fclose(out);
}
#endif
