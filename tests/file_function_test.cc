// What a layer's file function says: its side, and where the reader finds it.
#include "read/file_function.h"

#include <gtest/gtest.h>

#include <string>

#include "read/gerber.h"
#include "test_util.h"

namespace {

// Separates two answers that are easy to mix up: NEITHER is for functions that are recognised but
// belong to no outer side, such as inner copper, the profile or plated holes, while UNKNOWN is for
// text that names no recognised function, the empty string included. "Topless" shows that
// beginning with "Top" is not enough, and the two spellings of solder mask that both are accepted.
TEST(FileFunction, NamesTheSideOfTheLayer) {
  const struct {
    const char* function;
    BoardSide side;
  } cases[] = {
      {"Copper,L1,Top", BoardSide::TOP},
      {"Copper,L6,Bot,Signal", BoardSide::BOTTOM},
      {"Copper,L3,Inr", BoardSide::NEITHER},
      {"Soldermask,Bot", BoardSide::BOTTOM},
      {"SolderMask,Top", BoardSide::TOP},
      {"Legend,Top,1", BoardSide::TOP},
      {"Paste,Bot", BoardSide::BOTTOM},
      {"Profile,NP", BoardSide::NEITHER},
      {"Profile", BoardSide::NEITHER},
      {"Plated,1,4,PTH", BoardSide::NEITHER},
      {"NonPlated,1,4,NPTH,Drill", BoardSide::NEITHER},
      {"Other,Keep out", BoardSide::UNKNOWN},
      {"Topless", BoardSide::UNKNOWN},
      {"", BoardSide::UNKNOWN},
  };
  for (const auto& c : cases) EXPECT_EQ(sideOf(c.function), c.side) << c.function;
  // An inner layer has no side and still counts as copper, so the side cannot stand in for this
  // check.
  EXPECT_TRUE(isCopperFunction("Copper,L2,Inr"));
  EXPECT_FALSE(isCopperFunction("Soldermask,Top"));
  EXPECT_FALSE(isCopperFunction(""));
}

// The current format keeps the first .FileFunction and .FilePolarity of a file, written
// as an attribute or as the comment form of one; the default mode reads neither.
TEST(FileFunction, IsReadFromEitherFormOfTheAttributeInTheCurrentFormat) {
  // The same single flash follows every header, so a difference between the cases comes from the
  // header or the mode alone.
  const std::string body = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nX0Y0D03*\nM02*\n";
  const struct {
    const char* name;
    std::string header;
    bool isModern;
    const char* function;
    const char* polarity;
  } cases[] = {
      {"attributes",
       "%TF.GenerationSoftware,KiCad*%\n%TF.FileFunction,Copper,L2,Inr*%\n"
       "%TF.FilePolarity,Positive*%\n%TF.FileFunction,Legend,Top*%\n",
       true, "Copper,L2,Inr", "Positive"},
      {"comments", "G04 #@! TF.FileFunction,Soldermask,Bot*\nG04 #@! TF.FilePolarity,Negative*\n",
       true, "Soldermask,Bot", "Negative"},
      {"comments in the default mode", "G04 #@! TF.FileFunction,Soldermask,Bot*\n", false, "", ""},
      {"a plain comment", "G04 TF.FileFunction,Legend,Top*\n", true, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto g = readGerber(c.header + body, 2400.0, 0.0, 1.0, 1.0, c.isModern);
    ASSERT_FALSE(g->isError) << g->errorMessage.str();
    EXPECT_EQ(g->fileAttributes.function, c.function);
    EXPECT_EQ(g->fileAttributes.polarity, c.polarity);
    // The one flash must still be drawn, whatever the header held.
    EXPECT_EQ(g->polygons.size(), 1u);
  }
}

}  // namespace
