#include "format/run_time_error.h"

#include <gtest/gtest.h>

#include <vector>

namespace pesalibra {
namespace {

// Only the file's own name counts: the same statement reports the same
// location whatever directory the tree was built in, and however the
// compiler was handed the path.
TEST(ErrorLocation, SegmentDependsOnTheFileNameNotItsDirectory) {
  const ErrorLocation bare = ErrorLocation::at({"picture.cpp", 120, 0});
  const std::vector<const char*> paths = {
      "/work/main/src/format/picture.cpp",
      "/home/build/checkout/src/format/picture.cpp",
      "src/format/picture.cpp",
      "../src/format/picture.cpp",
  };
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ErrorLocation::at({path, 120, 0}), bare);
  }
  EXPECT_NE(ErrorLocation::at({"/work/main/src/format/conversion.cpp", 120, 0}), bare);
}

// Statements on the same line of two files are told apart by the segment.
// The FNV-1a hashes of these two names (0xCA327A68 and 0xCA32367D) share
// their upper 16 bits, so a segment taken from that half alone would match.
TEST(ErrorLocation, SameLineInTwoFilesGivesTwoLocations) {
  const ErrorLocation first = ErrorLocation::at({"module55.cpp", 40, 0});
  const ErrorLocation second = ErrorLocation::at({"module267.cpp", 40, 0});
  EXPECT_EQ(first.offset, second.offset);
  EXPECT_NE(first.segment, second.segment);
}

}  // namespace
}  // namespace pesalibra
