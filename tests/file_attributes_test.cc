// Where the reader finds what a layer is: the file attributes, in either form.
#include "read/file_attributes.h"

#include <gtest/gtest.h>

#include <string>

#include "read/gerber.h"
#include "test_util.h"

namespace {

// The current format keeps the first .FileFunction and .FilePolarity of a file, written
// as an attribute or as the comment form of one; the default mode reads neither.
TEST(FileAttributes, AreReadFromEitherFormInTheCurrentFormat) {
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
    EXPECT_EQ(g->polygons.size(), 1u);
  }
}

}  // namespace
