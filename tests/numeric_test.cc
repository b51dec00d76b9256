/*
 * Checks how doubles, 64-bit integers and text become ints: values beyond the int range stop at
 * INT_MAX or INT_MIN, and NaN or text without a leading number gives 0. Tables drive the double
 * and text cases, while the integer cases are single expectations.
 */
#include "numeric.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// Casting NaN or an infinity to int is undefined in C++, so the conversions have to give them a
// defined result before any cast.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(NumericConversions, FromDoubleFollowTheirRulesAndSaturate) {
  struct Case {
    const char* name;
    std::function<int(double)> convert;
    double in;
    int out;
  };
  // Below zero the rotateRound rows fit floor plus one: -0.3 gives -1 + 1 = 0, and -1.0 gives 0 as
  // well, while 2.7 just floors to 2. roundHalfUp sends ties upwards, so -0.5 becomes 0 and not
  // -1.
  const Case cases[] = {
      {"floor of positive fraction", floorToInt, 2.7, 2},
      {"floor of negative fraction", floorToInt, -0.3, -1},
      {"floor of NaN", floorToInt, kNaN, 0},
      {"floor saturates high", floorToInt, 1e300, INT_MAX},
      {"floor saturates low", floorToInt, -kInf, INT_MIN},
      {"floor just below int range", floorToInt, -2147483648.5, INT_MIN},
      {"half up rounds a half up", roundHalfUp, 0.5, 1},
      {"half up rounds minus a half up", roundHalfUp, -0.5, 0},
      {"half up below a half", roundHalfUp, 1.49, 1},
      {"half up saturates", roundHalfUp, 3e9, INT_MAX},
      {"rotate small negative to zero", rotateRound, -0.3, 0},
      {"rotate integral negative up by one", rotateRound, -1.0, 0},
      {"rotate negative fraction", rotateRound, -1.2, -1},
      {"rotate positive floors", rotateRound, 2.7, 2},
      {"rotate NaN", rotateRound, kNaN, 0},
      {"rotate saturates high", rotateRound, 1e20, INT_MAX},
      {"rotate saturates low", rotateRound, -1e20, INT_MIN},
      {"truncate positive toward zero", truncateToInt, 2.9, 2},
      {"truncate negative toward zero", truncateToInt, -2.9, -2},
      {"truncate saturates high", truncateToInt, 1e300, INT_MAX},
      {"truncate saturates low", truncateToInt, -1e300, INT_MIN},
      {"truncate infinity", truncateToInt, HUGE_VAL, INT_MAX},
      {"truncate NaN", truncateToInt, kNaN, 0},
      {"truncate just below the top", truncateToInt, 2147483646.5, 2147483646},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.convert(c.in), c.out);
  }
}

TEST(NumericConversions, IntegersSaturateAtTheIntRange) {
  // The sum is made in 64 bits, since INT_MAX + 1 in int would overflow before saturatedInt saw
  // it.
  EXPECT_EQ(saturatedInt(std::int64_t{INT_MAX} + 1), INT_MAX);
  EXPECT_EQ(saturatedInt(std::int64_t{INT_MIN} - 1), INT_MIN);
  EXPECT_EQ(saturatedInt(-7), -7);
  EXPECT_EQ(saturatingAdd(INT_MAX, 1), INT_MAX);
  EXPECT_EQ(saturatingAdd(INT_MIN, -1), INT_MIN);
  EXPECT_EQ(saturatingAdd(-3, 5), 2);
}

// The long run of nines exceeds a 64-bit integer too, so clamping a 64-bit result at the end would
// not be enough for it.
TEST(NumericConversions, LeadingIntegerOfATextSaturates) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"12", 12},
      {"+12", 12},
      {"-0012", -12},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"2147483648", INT_MAX},
      {"-2147483649", INT_MIN},
      {"99999999999999999999999999", INT_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(saturatedInteger(c.text), c.value) << c.text;
}

}  // namespace
