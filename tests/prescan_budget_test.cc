// Every table built from an aperture, and every shape held per pixel of its length, counts
// against the one prescan budget, so that a shape too large for it ends as an allocation
// failure however it is made.
#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <string>

#include "read/gerber.h"
#include "scan/scan_table.h"
#include "test_util.h"

namespace {

class PrescanBudget : public ::testing::Test {
 protected:
  void TearDown() override { resetPrescanBudget(); }

  /// The entries that reading `text` takes from the budget.
  static std::size_t entriesOf(const std::string& text, bool isModern, bool isExactSize) {
    resetPrescanBudget();
    const auto g = readGerber(text, 100.0, 0.0, 1.0, 1.0, isModern, isExactSize);
    EXPECT_FALSE(g->isError) << g->errorMessage.str();
    return kDefaultPrescanBudget - prescanBudget();
  }
};

TEST_F(PrescanBudget, EveryTableMadeFromAnApertureCountsAgainstIt) {
  const std::string header = "%FSLAX24Y24*%\n%MOIN*%\n";
  const struct {
    const char* name;
    std::string before;  // the file up to the step that makes the table
    std::string step;
    bool isModern;
    bool isExactSize;
  } cases[] = {
      {"circle and its transparent hole composed", header + "%ADD10C,0.1X0.05*%\n",
       "D10*\nX0Y0D03*\n", true, false},
      {"flash shape merged from dark primitives",
       header + "%AMM*1,1,0.1,0,0*1,1,0.1,0.05,0*%\n%ADD10M*%\nD10*\n", "X0Y0D03*\n", false, false},
      {"rectangle turned by LR", header + "%ADD10R,0.1X0.05*%\nD10*\n", "%LR30*%\nX0Y0D03*\n", true,
       false},
      {"block aperture turned by LR",
       header + "%ADD10C,0.1*%\n%ABD11*%\nD10*\nX0Y0D03*\n%AB*%\nD11*\n", "%LR30*%\nX0Y0D03*\n",
       true, false},
      {"sub-pixel outline of --exact-size", header, "%ADD10C,0.1*%\n", false, true},
      {"line keeping a region thinner than a pixel visible", header,
       "G36*\nX0Y0D02*\nX10Y0D01*\nX10Y100000D01*\nX0Y100000D01*\nG37*\n", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = c.before + c.step + "M02*\n";
    const std::size_t before = entriesOf(c.before + "M02*\n", c.isModern, c.isExactSize);
    const std::size_t all = entriesOf(text, c.isModern, c.isExactSize);
    EXPECT_GT(all, before);
    resetPrescanBudget(all - 1);
    EXPECT_THROW(readGerber(text, 100.0, 0.0, 1.0, 1.0, c.isModern, c.isExactSize), std::bad_alloc);
  }
}

// The current format composes a macro with a clear circle far off into one tall table,
// which the budget refuses at once instead of taking gigabytes; the other modes stop at
// the file's syntax. The address space is bounded, so that a table escaping the budget
// again fails here rather than exhausting the machine.
TEST(PrescanBudgetRun, FarClearPrimitiveIsRefusedInEveryMode) {
  const std::string file = "composite_hole_far_away.gbr";
  const std::string at5 = "plotrast: " + file + " \n(" + file +
                          ") error: syntax error, unexpected 'r'. stopped at line 5\n";
  const struct {
    const char* mode;
    std::string out;
    std::string err;
  } cases[] = {
      {"", at5, ""},
      {"--modern", "plotrast: " + file + " ", "plotrast: error: cannot allocate memory\n"},
      {"--exact-size", at5, ""},
      {"--modern --exact-size",
       "plotrast: " + file + " \n(" + file +
           ") error: syntax error, unexpected 'X'. stopped at line 15\n",
       ""},
  };
  const std::string limit =
      kSanitizerShadowMemory ? "timeout 60" : "timeout 60 prlimit --as=268435456";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TempDir dir;
    const RunResult r =
        runPlotrastUnder(limit, std::string(c.mode) + " -o '" + dir.file("out.tif") + "' " + file,
                         std::string(TEST_DATA_DIR) + "/../fuzz/corpus");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
