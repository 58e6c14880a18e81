// SPDX-License-Identifier: MIT
#include "methods/kezrle.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/unit/runlength_test_util.h"

using namespace moxta;

namespace {

using namespace runlength_test;

// Here the escape is fixed at 0, so no leading byte names it. Counts are stored as they are, which
// lets one record hold 255; the 256 matches no byte value, so no count is shifted.
std::string ModelCompress(const std::string& in) { return ModelRuns(in, 0, 255, 256); }

const RleCodec kCodec = {KezRleCompressStream, KezRleExpandStream, 2, ModelCompress};

TEST(KezRle, StreamsBothWays) {
  // Runs of three or more become records, and zeros are always escaped: one as 0 0, two as 0 2 0.
  // A run of 257 leaves two plain bytes after the full record, while 258 leaves three and so a
  // second record. The explicit lengths keep the zero bytes in the strings, and "\xff" "A" is
  // split so that the A isn't read as a hex digit.
  CheckStreamsBothWays(kCodec, {
                                   {"", ""},
                                   {"AAB", "AAB"},
                                   {"AAA", std::string("\0\3A", 3)},
                                   {std::string(1, '\0'), std::string(2, '\0')},
                                   {std::string(2, '\0'), std::string("\0\2\0", 3)},
                                   {Rep(255, 'A'), std::string("\0\xff" "A", 3)},
                                   {Rep(256, 'A'), std::string("\0\xff" "AA", 4)},
                                   {Rep(257, 'A'), std::string("\0\xff" "AAA", 5)},
                                   {Rep(258, 'A'), std::string("\0\xff" "A\0\3A", 6)},
                                   {Rep(300, '\0'), std::string("\0\xff\0\0\x2d\0", 6)},
                                   {"xAAyBBBz", std::string("xAAy\0\3Bz", 8)},
                               });
}

TEST(KezRle, ExpandsRecordsTheCompressorNeverWrites) {
  // A count of 1 is accepted, and four zeros are two escaped zeros, not a run record.
  CheckExpands(kCodec, {
                           {"z", std::string("\0\1z", 3)},
                           {std::string(2, '\0'), std::string("\0\2\0", 3)},
                           {std::string(2, '\0'), std::string(4, '\0')},
                           {Rep(255, '\0'), std::string("\0\xff\0", 3)},
                       });
}

TEST(KezRle, PrematureEndKeepsTheBytesBefore) {
  // The number after each literal counts its bytes, including the final zero that starts the
  // unfinished record; "abxxx" shows that earlier output is kept.
  CheckPrematureEnds(
      kCodec,
      {
          {std::string("\0", 1), "", "Error: Premature EOF encountered in RLE code\n"},
          {std::string("\0\5", 2), "", "Error: Premature EOF encountered in RLE packet\n"},
          {std::string("ab\0\3x\0", 6), "abxxx", "Error: Premature EOF encountered in RLE code\n"},
          {std::string("ab\0\3x\0\5", 7), "abxxx",
           "Error: Premature EOF encountered in RLE packet\n"},
      });
}

TEST(KezRle, MatchesTheModelAndRoundTrips) { CheckMatchesTheModel(kCodec, 3, 4); }

TEST(KezRle, LongRunOverManyBlocks) { CheckLongRunOverManyBlocks(kCodec); }

TEST(KezRle, FileEntryReportsOpenFailures) { CheckOpenFailures(kCodec); }

// A full disk used to go unnoticed and the pass reported success.
TEST(KezRle, FileEntryReportsWriteFailures) { CheckWriteFailures(kCodec); }

}  // namespace
