/*
 * Checks that mirror and rotation names are accepted only when spelled exactly, and set the
 * transform's fields.
 */
#include "output/image_transform.h"

#include <gtest/gtest.h>

namespace {

TEST(ImageTransform, NamesAreExact) {
  ImageTransform t;
  EXPECT_TRUE(mirrorByName("xy", t));
  EXPECT_TRUE(t.mirrorX && t.mirrorY);
  EXPECT_TRUE(rotationByName("270", t));
  EXPECT_EQ(t.rotation, 270);
  // Order counts: "yx" fails although "xy" passes.
  for (const char* bad : {"", "X", "yx", "xx", "90 "}) EXPECT_FALSE(mirrorByName(bad, t)) << bad;
  for (const char* bad : {"", "0", "360", "-90", "90.0", "+90"})
    EXPECT_FALSE(rotationByName(bad, t)) << bad;
}

}  // namespace
