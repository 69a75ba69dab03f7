#include <gtest/gtest.h>

#include <limits>

#include "component/HookRanges.h"

namespace vx {
namespace {

TEST(HookRangesTest, KeepsReadableRangesSortedByTheirEnd) {
  struct Case {
    const char* text;
    std::vector<THookRange> expected;
  };
  const Case cases[] = {
      {"1000-2000,5000 - 4000,x-300", {{-1000, 300000}, {1000000, 2000000}}},
      {"", {}},
      {"  \t ", {}},
      {" 0-0 ", {{0, 0}}},
      {"7000-9000, 1000-2000 ,3000-8000", {{1000000, 2000000}, {3000000, 8000000}, {7000000, 9000000}}},
      {"500", {}},                  // no end: the end reads as -1
      {"500-", {}},                 // the same
      {"-300", {{-1000, 300000}}},  // an empty start reads as -1
      {"1-2,,", {{1000, 2000}}},
      {"1.5-3", {{-1000, 3000}}},  // a start that is no whole number reads as -1
      {"+10-+20", {{10000, 20000}}},
      {"10-20-30", {}},  // the end "20-30" is no number
  };
  for (const Case& c : cases) EXPECT_EQ(ParseHookRanges(c.text), c.expected) << '"' << c.text << '"';
}

TEST(HookRangesTest, HugeMillisecondsSaturateInsteadOfWrapping) {
  const auto ranges = ParseHookRanges("0-9223372036854775807");
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_GT(ranges[0].End, std::numeric_limits<std::int64_t>::max() / 2);
}

}  // namespace
}  // namespace vx
