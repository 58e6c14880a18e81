// SPDX-License-Identifier: MIT
#include "methods/registry.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/harness.h"

using namespace moxta;

namespace {

// Each tag is nine characters wide, which keeps the listing's columns in line. An id outside the
// table gets the "-UNKNOWN-" tag but a null long name, so message text goes through
// MethodNameForMessage, which gives "(null)".
TEST(Registry, TagsAndNames) {
  EXPECT_STREQ(MethodTag(-1), "-SOLID  -");
  EXPECT_STREQ(MethodTag(0), "-SIXPACK-");
  EXPECT_STREQ(MethodTag(1), "-LZHUF  -");
  EXPECT_STREQ(MethodTag(2), "-KEZRLE -");
  EXPECT_STREQ(MethodTag(3), "-KEZRLE2-");
  EXPECT_STREQ(MethodTag(4), "-UNKNOWN-");
  EXPECT_STREQ(MethodLongName(-1), "No compression (Solid)");
  EXPECT_STREQ(MethodLongName(0), "SixPack, by Orvel, mods. Brisco");
  EXPECT_STREQ(MethodLongName(1), "LZHuf, by Tamblin, mods. by Brisco");
  EXPECT_STREQ(MethodLongName(2), "KezRLE, by Brisco / Quanter");
  EXPECT_STREQ(MethodLongName(3), "KezRLE-2, by Brisco / Quanter");
  EXPECT_EQ(MethodLongName(4), nullptr);
  EXPECT_EQ(MethodLongName(-2), nullptr);
  EXPECT_STREQ(MethodNameForMessage(7), "(null)");
}

// The low half is taken as a signed 16-bit value: 0x00010002 gives 2, and 0x0000FFFF gives -1.
TEST(Registry, FieldLow16Bits) {
  EXPECT_EQ(MethodFromField(0x00010002), 2);
  EXPECT_EQ(MethodFromField(-1), -1);
  EXPECT_EQ(MethodFromField(0x0000FFFF), -1);
}

// Id -1 has a name but no codec, and 4 is just past the table. Both fail without a message and
// before the destination is created, though the source exists.
TEST(Registry, IdsWithoutCodecFailSilently) {
  Scratch s;
  s.Write("src", "data");
  for (MethodId id : {MethodId(-1), MethodId(4)}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunMethod(id, MethodDirection::kCompress, s.Path("src").c_str(), s.Path("dst").c_str()), CodecStatus::kFailed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(s.Exists("dst"));
  }
}

}  // namespace
