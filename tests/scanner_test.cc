/*
 * Feeds short Gerber texts to the scanner and compares the tokens, the settings left in the reader
 * and the errors thrown with expected values. The fixture first parses a trivial input to get a
 * reader; each scan then wraps its text in a stream, builds a new scanner on it and pulls tokens
 * until the end code. The reader stays the same throughout a test, so a parameter applied by one
 * scan is still in force in the next, and several tests depend on that order. Table-driven suites
 * cover both dialects, the include tests write files to a temporary directory, and the last tests
 * work without the fixture.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "read/gerber.h"
#include "read/gerber_parse.h"
#include "test_util.h"
#include "unique_file.h"

namespace {

// The token numbers are part of the scanner's contract with the grammar.
enum Token {
  // Zero ends the loop in tokens(), so it does not appear among the words a test compares.
  END = 0,
  // Named tokens lie above the character range, so a code such as '*' can stand for itself without
  // clashing with them.
  PARAMETER_ADD = 258,
  PARAMETER_AM = 259,
  PARAMETER = 260,
  NUMBER = 261,
  VARIABLE = 262,
  CODE = 263,
  // The numbering jumps from 263 to 265; describe() would print a 264 as "token 264", which fails
  // the comparison visibly.
  MACRONAME = 265,
};

/// A token as a short readable word: "NUMBER(0.5)", "'*'", "ADD(10)", ...
std::string describe(const ScannedToken& t) {
  // A word carries just the value that belongs to its kind: the integer for ADD and VARIABLE, the
  // double for NUMBER. CODE and MACRONAME show no text, so a test of a macro's name has to look at
  // temporaryNameMacro instead.
  switch (t.code) {
    case PARAMETER_ADD:
      return "ADD(" + std::to_string(t.integer) + ")";
    case PARAMETER_AM:
      return "AM";
    case PARAMETER:
      return "PARAMETER";
    case NUMBER: {
      // %g prints six significant digits and drops trailing zeros, so "5." becomes NUMBER(5) and
      // "007" becomes NUMBER(7). Its longest output for a double, with the word around it, fits in
      // 32 bytes.
      char text[32];
      std::snprintf(text, sizeof text, "NUMBER(%g)", t.number);
      return text;
    }
    case VARIABLE:
      return "VARIABLE(" + std::to_string(t.integer) + ")";
    case CODE:
      return "CODE";
    case MACRONAME:
      return "MACRONAME";
    default:
      // Codes 1 to 127 are characters that stand for themselves. Anything else falls through to
      // its number, so an unexpected code still gives a readable mismatch.
      if (t.code > 0 && t.code < 128) return std::string("'") + char(t.code) + "'";
      return "token " + std::to_string(t.code);
  }
}

/// Works in `dir` until the end of the scope.
class WorkingDirectory {
 public:
  // The member is initialised before the body runs, so the old directory is recorded before the
  // change. Swapping the two would save the new directory and restore nothing.
  explicit WorkingDirectory(const std::string& dir) : saved(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingDirectory() { std::filesystem::current_path(saved); }

 private:
  std::filesystem::path saved;
};

// Token-level access: a reader that has finished a clean parse, with the scanner then
// pointed at the text under test.
class ScannerTest : public ::testing::Test {
 protected:
  // The two scale factors differ, so a test can tell a mix-up of the axes from a correct result.
  // With 1000.0 an image offset of one inch comes out as 1000 pixels.
  void SetUp() override { g = readGerber("*", 1000.0, 0.0, 1.5, 0.5); }

  void scan(const std::string& text, bool isModern = false) {
    // The old scanner reads from the old stream, so it goes before the stream is replaced. The
    // reader g is left alone, and with it all settings made by earlier scans.
    scanner.reset();
    input = text;
    // fmemopen may refuse a size of zero, so an empty text gets an empty temporary file. For other
    // texts the explicit size makes NUL bytes ordinary data, and the stream reads the bytes of
    // input in place, so input must not change until the next scan.
    file.reset(input.empty() ? std::tmpfile() : fmemopen(input.data(), input.size(), "rb"));
    scanner = std::make_unique<GerberScanner>(file.get(), isModern);
  }

  /// Every token up to the end of input, described; `isModern` scans the current format.
  std::vector<std::string> tokens(const std::string& text, bool isModern = false) {
    scan(text, isModern);
    std::vector<std::string> words;
    // Bounds the loop so that a scanner that never reports the end fails the test instead of
    // hanging it. The end must come by the thousandth call, so a text may hold at most 999 tokens.
    for (int guard = 0; guard < 1000; ++guard) {
      const ScannedToken t = scanToken(*g, *scanner);
      if (t.code == END) return words;
      words.push_back(describe(t));
    }
    ADD_FAILURE() << "no end of input";
    return words;
  }

  /// Scans all of `text`, discarding the tokens.
  void scanAll(const std::string& text) { tokens(text); }

  std::unique_ptr<Gerber> g;
  // Backs the stream opened by fmemopen. It is declared before file because members are destroyed
  // in reverse order, and the buffer has to outlive the stream.
  std::string input;
  UniqueFile file;
  // Reads `file`, so goes before it.
  std::unique_ptr<GerberScanner> scanner;
};

using Words = std::vector<std::string>;

struct TokenCase {
  // Becomes part of the test's name through the lambda at the end of each suite, so it must be
  // unique within the suite and made of letters and digits.
  const char* name;
  // A std::string rather than a C string because some inputs contain NUL bytes and need their
  // length kept.
  std::string input;
  Words expected;
};
// GoogleTest finds this overload by argument type and prints the name in its messages; without it
// the parameter would be shown as raw bytes.
void PrintTo(const TokenCase& c, std::ostream* os) {
  *os << c.name;
}

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second testing::Test
// base beside the one from ScannerTest.
class ScannerTokens : public ScannerTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(ScannerTokens, Sequence) {
  EXPECT_EQ(tokens(GetParam().input), GetParam().expected);
}

// Placeholders are numbered from zero, so $1 arrives as VARIABLE(0), and $99999999999 saturates at
// 2147483647 before one is taken off. A format statement matches up to the last Y and its digits
// on the line: in FSLAX24Y24*%X10Y20D01* the next token is the 'D', while a line feed before X10
// leaves X10 and Y20 as CODE tokens. The input of skipped characters passes its length, 9, because
// it has a NUL in the middle.
INSTANTIATE_TEST_SUITE_P(
    Scanner, ScannerTokens,
    ::testing::Values(
        TokenCase{"NumberForms",
                  "1.2.3 .5 5. 007",
                  {"NUMBER(1.2)", "NUMBER(0.5)", "NUMBER(5)", "NUMBER(7)"}},
        TokenCase{"LonePointIsSkipped", ". *", {"'*'"}},
        TokenCase{"ApertureDefinitionReturnsToInitial",
                  "ADD10C,0.5*AD",
                  {"ADD(10)", "MACRONAME", "','", "NUMBER(0.5)", "'*'", "PARAMETER"}},
        TokenCase{"AddWithoutDigitsIsAdThenD", "ADD*", {"PARAMETER", "'D'", "'*'"}},
        TokenCase{"PercentInsideModifiersIsACharacter",
                  "ADD10C,1%2*",
                  {"ADD(10)", "MACRONAME", "','", "NUMBER(1)", "'%'", "NUMBER(2)", "'*'"}},
        TokenCase{"MacroBodyEndsAtPercent",
                  "AMBOX*1,$1x-$12*%AD",
                  {"AM", "MACRONAME", "'*'", "NUMBER(1)", "','", "VARIABLE(0)", "'X'", "'-'",
                   "VARIABLE(11)", "'*'", "'%'", "PARAMETER"}},
        TokenCase{"NameSpreadOverLines",
                  "ADD10\n  C\n,1*",
                  {"ADD(10)", "MACRONAME", "','", "NUMBER(1)", "'*'"}},
        TokenCase{"DigitWhereANameIsDueIsACharacter", "AM7", {"AM", "'7'"}},
        TokenCase{"HugeNumbersSaturate",
                  "ADD99999999999C*AMX*1,$99999999999",
                  {"ADD(2147483647)", "MACRONAME", "'*'", "AM", "MACRONAME", "'*'", "NUMBER(1)",
                   "','", "VARIABLE(2147483646)"}},
        TokenCase{"DollarOutsideMacroIsSkipped", "$12", {"NUMBER(12)"}},
        TokenCase{"LowerCaseLettersAreNotCoordinates",
                  "x100d01",
                  {"'X'", "NUMBER(100)", "'D'", "NUMBER(1)"}},
        TokenCase{"CommentSpansLines", "G04 any text\nmore*", {"CODE", "'*'"}},
        TokenCase{"CommentsWithOtherZeros",
                  "G4*G004*G40*",
                  {"CODE", "'*'", "CODE", "'*'", "CODE", "'*'"}},
        TokenCase{"GCodeIsLetterAndNumber", "G01", {"'G'", "NUMBER(1)"}},
        TokenCase{"EarlyMCodesEndTheBlock", "M00M01M02", {"'*'", "'*'", "'*'"}},
        TokenCase{"M03EndsTheInput", "D01*M03D02*", {"'D'", "NUMBER(1)", "'*'"}},
        TokenCase{"IgnoredParameterRunsToTheAsterisk",
                  "IC any\ntext*INx*LN*PF*",
                  {"PARAMETER", "'*'", "PARAMETER", "'*'", "PARAMETER", "'*'", "PARAMETER", "'*'"}},
        TokenCase{"AppliedParameters",
                  "LPD LPC IPPOS IPNEG MOIN MOMM ASAXBY MI MIB0 SFA1 OFB1 IOA1",
                  Words(12, "PARAMETER")},
        TokenCase{"SkippedCharacters", std::string("=#\0\x80\xff\t\r_\x01", 9) + "*", {"'*'"}},
        TokenCase{"EmptyIncludeNameIsNoInclude", "IF*", {"'I'", "'F'", "'*'"}},
        TokenCase{"FormatStatementRunsToTheLastY",
                  "FSLAX24Y24*%X10Y20D01*",
                  {"PARAMETER", "'D'", "NUMBER(1)", "'*'"}},
        TokenCase{"FormatStatementStopsAtTheLineEnd",
                  "FSLAX24Y24*%\nX10Y20",
                  {"PARAMETER", "'*'", "'%'", "CODE", "CODE"}}),
    [](const auto& info) { return info.param.name; });

// The current format hands the grammar only tokens that the default dialect produces:
// attributes and comments vanish, a defined variable becomes its definition in
// parentheses.
class ModernScannerTokens : public ScannerTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(ModernScannerTokens, Sequence) {
  EXPECT_EQ(tokens(GetParam().input, true), GetParam().expected);
}

// A definition is expanded with the meanings in force where it is written. With $2=$1x2 and then
// $1=$2-$1, a later $1 becomes (($1x2)-$1), where the inner $1 is still the original placeholder,
// so a variable defined through itself does not expand without end. Each definition or macro
// comment still leaves its closing '*' in the token stream.
INSTANTIATE_TEST_SUITE_P(
    Scanner, ModernScannerTokens,
    ::testing::Values(
        TokenCase{"AttributeIsOneParameter",
                  "%TF.FileFunction,Copper,L1,Top*%%TD*%",
                  {"'%'", "PARAMETER", "'*'", "'%'", "'%'", "PARAMETER", "'*'", "'%'"}},
        TokenCase{
            "MacroCommentVanishes",
            "AMX*0 a comment, with $1*1,$1*%",
            {"AM", "MACRONAME", "'*'", "'*'", "NUMBER(1)", "','", "VARIABLE(0)", "'*'", "'%'"}},
        TokenCase{"DefinedVariableBecomesItsDefinition",
                  "AMX*$2=$1x2*$1=$2-$1*1,$2,$1*%",
                  {"AM",  "MACRONAME", "'*'",         "'*'",         "'*'",       "NUMBER(1)",
                   "','", "'('",       "VARIABLE(0)", "'X'",         "NUMBER(2)", "')'",
                   "','", "'('",       "'('",         "VARIABLE(0)", "'X'",       "NUMBER(2)",
                   "')'", "'-'",       "VARIABLE(0)", "')'",         "'*'",       "'%'"}},
        TokenCase{"NameWithDashesBlanksAndSlashes",
                  "ADD10Rect-W1/2 x ,1*",
                  {"ADD(10)", "MACRONAME", "','", "NUMBER(1)", "'*'"}},
        TokenCase{
            "DefaultParametersStayAsTheyAre",
            "IR0*IPPOS*OFA0B0*MIA0B0*SFA1B1*ICAS*INname*LNname*",
            {"PARAMETER", "'*'", "PARAMETER", "'*'", "PARAMETER", "'*'", "PARAMETER", "'*'",
             "PARAMETER", "'*'", "PARAMETER", "'*'", "PARAMETER", "'*'", "PARAMETER", "'*'"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FormatCase {
  const char* name;
  std::string input;
  // Both arrays are indexed by axis, X first, not grouped per axis: FSLIX25Y36 gives ints {2, 3}
  // and decimals {5, 6}.
  int ints[2];
  int decimals[2];
  bool omitLeadingZeroes;
  bool absolute;
};
void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.name;
}

class ScannerFormat : public ScannerTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(ScannerFormat, SetsDigitsAndFlags) {
  const FormatCase& c = GetParam();
  // The tokens do not matter here; the format is read from the fields that scanning sets in the
  // reader as a side effect.
  scanAll(c.input);
  EXPECT_EQ(g->coordsInts[0], c.ints[0]);
  EXPECT_EQ(g->coordsDecimals[0], c.decimals[0]);
  EXPECT_EQ(g->coordsInts[1], c.ints[1]);
  EXPECT_EQ(g->coordsDecimals[1], c.decimals[1]);
  EXPECT_EQ(g->isOmitLeadingZeroes, c.omitLeadingZeroes);
  EXPECT_EQ(g->isCoordsAbsolute, c.absolute);
}

// In the long-line case the match also swallows X10Y20, yet the digits must come from the first X
// and Y: 24 gives 2 and 4, where 10 and 20 would give 1 and 2 integer digits and no decimals. The
// NUL case passes its length of 12 so that the text does not end after FS.
INSTANTIATE_TEST_SUITE_P(
    Scanner, ScannerFormat,
    ::testing::Values(
        FormatCase{"LeadingAbsolute", "FSLAX24Y24", {2, 2}, {4, 4}, true, true},
        FormatCase{"TrailingIncremental", "FSTIX33Y33", {3, 3}, {3, 3}, false, false},
        FormatCase{"AxesDiffer", "FSLIX25Y36", {2, 3}, {5, 6}, true, false},
        FormatCase{"NulBytesInside", std::string("FS\0L\0AX25Y36", 12), {2, 3}, {5, 6}, true, true},
        FormatCase{"FirstLettersCountOnALongLine",
                   "FSTIX24Y24*%X10Y20D01*",
                   {2, 2},
                   {4, 4},
                   false,
                   false}),
    [](const auto& info) { return info.param.name; });

TEST_F(ScannerTest, MirrorFlipsAScaleFactorOnlyWhenItsAxisChanges) {
  struct Step {
    const char* input;
    double scaleA;
    double scaleB;
  };
  // The steps run in order on one reader, each starting from the signs the one before left. The
  // second MIA1 must leave -1.5 alone, so the sign follows the setting and is not toggled by each
  // statement, and a bare MI changes neither axis.
  const Step steps[] = {{"MIA1", -1.5, 0.5}, {"MIA1", -1.5, 0.5},    {"MIA0B1", 1.5, -0.5},
                        {"MI", 1.5, -0.5},   {"MIA1B1", -1.5, -0.5}, {"MIA0B0", 1.5, 0.5}};
  for (const Step& s : steps) {
    scanAll(s.input);
    EXPECT_EQ(g->scaleFactor[0], s.scaleA) << s.input;
    EXPECT_EQ(g->scaleFactor[1], s.scaleB) << s.input;
  }
}

TEST_F(ScannerTest, ScaleFactorKeepsTheMirrorSignAndAnAbsentAxis) {
  // Each factor multiplies the set-up scale while the mirror sign stays: 1.5 * 2 with A mirrored
  // gives -3.0, and 0.5 * 3 gives 1.5.
  scanAll("MIA1 SFA2B3");
  EXPECT_EQ(g->scaleFactor[0], -3.0);
  EXPECT_EQ(g->scaleFactor[1], 1.5);
  // The new factor applies to the set-up scale, not to the 1.5 now in force: 0.5 * -2 is -1.0,
  // whereas compounding would give -3.0. A is not named and keeps its value.
  scanAll("SFB-2");
  EXPECT_EQ(g->scaleFactor[0], -3.0);
  EXPECT_EQ(g->scaleFactor[1], -1.0);
}

TEST_F(ScannerTest, ImageOffsetIsInPixelsOfTheUnitsInForce) {
  scanAll("OFA1B-.5");
  EXPECT_EQ(g->imageOffsetPixels[0], 1000.0);
  EXPECT_EQ(g->imageOffsetPixels[1], -500.0);
  // MOMM has to come first, because the offset is converted in the units in force when it is read:
  // 25.4 mm is one inch, hence 1000 pixels. B is absent and keeps its earlier -500. The division
  // may round, so A is compared with a tolerance.
  scanAll("MOMM IOA25.4");
  EXPECT_DOUBLE_EQ(g->imageOffsetPixels[0], 1000.0);
  EXPECT_EQ(g->imageOffsetPixels[1], -500.0);
}

TEST_F(ScannerTest, ModeParametersSetTheReader) {
  scanAll("LPC IPNEG MOMM ASAYBX");
  EXPECT_TRUE(g->layerPolarityClear);
  EXPECT_FALSE(g->isPolarityDark);
  EXPECT_FALSE(g->IsInches);
  EXPECT_TRUE(g->isAxisSwapped);
  // Sets the opposite of each mode, so a flag that simply stayed at its initial value cannot pass
  // both halves.
  scanAll("LPD IPPOS MOIN ASAXBY");
  EXPECT_FALSE(g->layerPolarityClear);
  EXPECT_TRUE(g->isPolarityDark);
  EXPECT_TRUE(g->IsInches);
  EXPECT_FALSE(g->isAxisSwapped);
}

TEST_F(ScannerTest, WarningsCarryTheLineOfTheToken) {
  // Drops whatever the set-up parse reported, so the comparison covers this scan alone.
  g->messages.clear();
  scanAll("1.2.3\nASAYBX\nSRX1Y1");
  EXPECT_EQ(g->messages, (Words{"Warning: extraneous '.' in number at line 1",
                                "Warning: Ignoring AS (Axis Swap) parameter at line 2",
                                "Warning: Ignoring SR (Step and Repeat) parameter at line 3"}));
}

TEST_F(ScannerTest, StepAndRepeatIsRecordedNotPerformed) {
  struct Case {
    const char* input;
    int x;
    int y;
    double i;
    double j;
  };
  // Absent counts become 1 and absent distances 0. Counts are cut toward zero, so 2.9 gives 2 and
  // -2.9 gives -2, and values beyond the int range saturate at its ends.
  const Case cases[] = {{"SRX3Y2I0.5J-1.25", 3, 2, 0.5, -1.25},
                        {"SRI2", 1, 1, 2.0, 0.0},
                        {"SRX2.9Y-2.9", 2, -2, 0.0, 0.0},
                        {"SRX99999999999Y-99999999999", INT_MAX, INT_MIN, 0.0, 0.0}};
  for (const Case& c : cases) {
    g->repeat.I = g->repeat.J = 7.0;
    scanAll(c.input);
    EXPECT_EQ(g->repeat.X, c.x) << c.input;
    EXPECT_EQ(g->repeat.Y, c.y) << c.input;
    EXPECT_EQ(g->repeat.I, c.i) << c.input;
    EXPECT_EQ(g->repeat.J, c.j) << c.input;
  }
}

TEST_F(ScannerTest, TokenTextIsRecordedWhileBothRepeatCountsExceedOne) {
  // Text is gathered after SRX2Y2, but the following SRX3Y1 has a count of one, and the buffer
  // must end up empty.
  scanAll("SRX2Y2*D10 *SRX3Y1*D11*");
  EXPECT_EQ(g->repeat.buffer, "");
  // D10 follows a repeat with an X count of one and is not recorded. Recording begins after the SR
  // token itself, so the '*' that closes the parameter is the first character kept, and the blank
  // inside "D 1" is kept too.
  scanAll("SRX1Y5*D10*SRX2Y2*D 1*");
  EXPECT_EQ(g->repeat.buffer, "*D 1*");
}

TEST_F(ScannerTest, M02ResetsTheDefaults) {
  scanAll("MIA1");
  // Confirms that the mirror took effect; otherwise the 1.5 expected after M02 would prove
  // nothing.
  ASSERT_LT(g->scaleFactor[0], 0);
  EXPECT_EQ(tokens("M02"), Words{"'*'"});
  EXPECT_EQ(g->scaleFactor[0], 1.5);
}

TEST_F(ScannerTest, NamesAreTakenVerbatim) {
  scanAll("ADD10my_Macro9,");
  EXPECT_EQ(g->temporaryNameMacro, "my_Macro9");
}

struct ThrowCase {
  const char* name;
  const char* input;
  const char* message;
};
void PrintTo(const ThrowCase& c, std::ostream* os) {
  *os << c.name;
}

class ScannerThrows : public ScannerTest, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(ScannerThrows, Message) {
  try {
    scanAll(GetParam().input);
    // Reached when the scan ends without throwing. An exception of another type is not caught here
    // and is reported by GoogleTest as a failure.
    ADD_FAILURE() << "no error";
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(), GetParam().message);
  }
}

// $000 is refused like $0, so the value counts and not the spelling. The huge M code appears in
// its message with the digits as written, not as a saturated number. The directory case needs its
// own check because opening a directory for reading succeeds on Linux.
INSTANTIATE_TEST_SUITE_P(
    Scanner, ScannerThrows,
    ::testing::Values(ThrowCase{"VariableZero", "AMX*1,$0", "variable placeholder must be >= 1"},
                      ThrowCase{"VariableZeros", "AMX*1,$000", "variable placeholder must be >= 1"},
                      ThrowCase{"SrWithoutModifiers", "SR*",
                                "SR parameter not supported in current version of this software"},
                      ThrowCase{"ImageJustify", "IJA1",
                                "IJ parameter not supported in current version of this software"},
                      ThrowCase{"ImageRotation", "IR90",
                                "IR parameter not supported in current version of this software"},
                      ThrowCase{"Knockout", "KO",
                                "KO parameter not supported in current version of this software"},
                      ThrowCase{"Rotate", "RO45",
                                "RO parameter not supported in current version of this software"},
                      ThrowCase{"M05", "M05", "Unknown M05 code"},
                      ThrowCase{"HugeMCode", "M99999999999", "Unknown M99999999999 code"},
                      ThrowCase{"MissingInclude", "IFno such file.gbr*",
                                "cannot open include file 'no such file.gbr'"},
                      ThrowCase{"DirectoryInclude", "IF.*", "cannot open include file '.'"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ScannerTest, OnlyLineFeedsOutsideLongTokensAreCounted) {
  scanAll("\n\nG04 a\nb*\nIC x\ny*\r\n");
  // Counting starts at 1 and four line feeds are counted: two at the start, one after "b*" and the
  // last one. Those inside the G04 comment and the IC parameter belong to longer tokens and add
  // nothing.
  EXPECT_EQ(g->currentLine, 5);
}

// Tokens many buffers long arrive whole, as their short forms do.
TEST_F(ScannerTest, TokensLongerThanManyBuffersArriveWhole) {
  const std::string longText(300000, 'a');
  const struct {
    const char* name;
    std::string input;
    Words expected;
    std::size_t firstTextLength;  // of the first token
  } cases[] = {
      {"comment", "G04 " + longText + "*X", {"CODE", "'*'", "'X'"}, 4 + longText.size()},
      {"macro name", "AMN" + longText + "*", {"AM", "MACRONAME", "'*'"}, 2},
      {"number", "0.5" + std::string(300000, '0') + "1*", {"NUMBER(0.5)", "'*'"}, 300004},
      {"ignored parameter", "IN" + longText + "*", {"PARAMETER", "'*'"}, 2 + longText.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scan(c.input);
    // Takes just the first token and checks its length; tokens() below then starts over with a new
    // scanner. The number case holds "0.5", 300000 zeros and a "1", so 300004 characters, while
    // for the macro name the first token is the two letters AM.
    EXPECT_EQ(scanToken(*g, *scanner).text.size(), c.firstTextLength);
    EXPECT_EQ(tokens(c.input), c.expected);
  }
  // Left by the macro name case; the number and the ignored parameter scanned after it do not
  // touch the name.
  EXPECT_EQ(g->temporaryNameMacro, "N" + longText);
}

class ScannerInclude : public ScannerTest {
 protected:
  std::string path(const std::string& name) const { return dir.file(name); }
  TempDir dir;
};

TEST_F(ScannerInclude, IncludedTokensComeWhereTheParameterStood) {
  dir.write("inner.gbr", "D11*");
  dir.write("outer.gbr", "G04 o*%IF" + path("inner.gbr") + "*%D12*");
  // The IF parameter and its own '*' yield no tokens: after the '*' of D11 the next token is
  // already the '%' that follows the include. Each file resumes right behind its include, so D12
  // comes before D10.
  EXPECT_EQ(tokens("%IF" + path("outer.gbr") + "*%D10*"),
            (Words{"'%'", "CODE", "'*'", "'%'", "'D'", "NUMBER(11)", "'*'", "'%'", "'D'",
                   "NUMBER(12)", "'*'", "'%'", "'D'", "NUMBER(10)", "'*'"}));
}

// An include only starts in the initial state, but the included file may leave another.
TEST_F(ScannerInclude, StateCarriesAcrossTheIncludeBoundary) {
  // The file stops inside the aperture modifiers, and the outer text goes on in that state: X2 is
  // read as a letter and a number. The '*' after it returns to the initial state, where X3 is one
  // CODE token.
  dir.write("head.gbr", "ADD10C,1");
  EXPECT_EQ(tokens("%IF" + path("head.gbr") + "*X2*X3"),
            (Words{"'%'", "ADD(10)", "MACRONAME", "','", "NUMBER(1)", "'X'", "NUMBER(2)", "'*'",
                   "CODE"}));
}

TEST_F(ScannerInclude, NameKeepsALeadingSpace) {
  dir.write(" sub.gbr", "D11*");
  // The name under test must begin with the blank, so it cannot carry a directory in front and has
  // to be found relative to the working directory.
  WorkingDirectory here(dir.path());
  EXPECT_EQ(tokens("%IF sub.gbr*%"), (Words{"'%'", "'D'", "NUMBER(11)", "'*'", "'%'"}));
  try {
    scanAll("%IFsub.gbr*%");
    ADD_FAILURE() << "opened a trimmed name";
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(), "cannot open include file 'sub.gbr'");
  }
}

TEST_F(ScannerInclude, LinesOfIncludedFilesCountOnAndStay) {
  dir.write("inner.gbr", "\n\n*");
  scanAll("\n%IF" + path("inner.gbr") + "*%\n*");
  // One line feed before the include, two inside it and one after it, counted from 1, give 5;
  // leaving the included file does not restore the outer count.
  EXPECT_EQ(g->currentLine, 5);
}

TEST_F(ScannerInclude, M03InsideAnIncludeEndsEverything) {
  // Unlike the plain end of an included file, M03 does not return to the outer text: both D12 and
  // the outer D10 are dropped.
  dir.write("inner.gbr", "D11*M03D12*");
  EXPECT_EQ(tokens("%IF" + path("inner.gbr") + "*%D10*"),
            (Words{"'%'", "'D'", "NUMBER(11)", "'*'"}));
}

// A later input starts in the initial state of its own outer file, whatever the
// earlier one left behind when it stopped.
TEST_F(ScannerInclude, NextInputIsIndependentOfAnInterruptedOne) {
  dir.write("stops.gbr", "Q*D11*");
  dir.write("ends.gbr", "M03*");
  // Each leaves something behind: an open include with the rest of its outer file, or
  // a scanner state other than the initial one.
  const std::string interrupted[] = {"%IF" + path("stops.gbr") + "*%D10*",
                                     "%IF" + path("ends.gbr") + "*%D10*", "%AMX*1,$0*%", "%AM",
                                     "%ADD10C,"};
  for (const std::string& text : interrupted) {
    readGerber(text);
    auto next = readGerber("G54*");
    EXPECT_EQ(next->errorMessage.str(), "") << text;
    EXPECT_EQ(next->messages, Words{"Warning: nothing to draw at line 1"}) << text;
  }
}

TEST(ScannerReadError, IsAFatalErrorOfTheScanner) {
  // A directory opens as a stream on Linux and fails at the first read.
  TempDir dir;
  UniqueFile in(std::fopen(dir.path().c_str(), "r"));
  ASSERT_TRUE(in);
  // Constructing the reader is enough to hit the error, since it reads its input there. The
  // message ends with the system's own text for the failed read.
  EXPECT_EQ(
      fatalErrorOf([&] { Gerber reader(in.get(), 2400.0, 0.0, 1.0, 1.0); }),
      (FatalReport{"read error on Gerber input: Is a directory", FatalError::SCANNER_FAILURE}));
}

TEST(ScannerNumberAfterChar, ReadsTheNumberAfterTheFirstLetter) {
  struct Case {
    const char* text;
    char letter;
    double expected;
  };
  // The value must directly follow the first occurrence of the letter: SFA2A3 gives 2, and SFAB3
  // gives nothing for A. A lone sign or point is no number. The last argument of the call
  // multiplies the result, so -1.5 becomes -15.
  const Case cases[] = {{"SFA2B3", 'A', 2 * 10.0}, {"SFA2B3", 'B', 3 * 10.0},
                        {"OFA-1.5", 'A', -15.0},   {"OFA+.5", 'A', 5.0},
                        {"SFA2A3", 'A', 20.0},     {"SFB3", 'A', -1.0},
                        {"SFAB3", 'A', -1.0},      {"SFA.", 'A', -1.0},
                        {"SFA-", 'A', -1.0},       {"SFA", 'A', -1.0}};
  for (const Case& c : cases) {
    // An expected -1.0 means that the function left its output untouched because it found no
    // number.
    double data = -1.0;
    getNumberAfterChar(c.text, c.letter, &data, 10.0);
    EXPECT_EQ(data, c.expected) << c.text << " after " << c.letter;
  }
}

// Every byte value is read safely in every state the scanner can be in, in both dialects,
// alone and after a NUL (which flex treats apart): the sanitizer builds catch a table read
// out of bounds, whatever the reader makes of the text.
TEST(ScannerEveryByte, IsReadInEveryStateOfBothDialects) {
  const char* const contexts[] = {
      "",      "G04 ",    "%FS",     "FS",       "%MO",   "%ADD10", "%ADD10C,", "%AMX",
      "%AMX*", "%AMX*1,", "%AMX*0 ", "%AMX*$1=", "%IF",   "%LN",    "%TF.",     "%SRX",
      "X12",   "D1",      "M48\n",   "M48\n;",   "%ABD1", "%LR",
  };
  // The NUL needs the count constructor, because a "\0" literal would convert to an empty string.
  const std::string leaders[] = {"", std::string(1, '\0'), "\xff", "*"};
  for (const bool isModern : {false, true}) {
    for (const char* context : contexts) {
      for (const std::string& leader : leaders) {
        for (int byte = 0; byte < 256; ++byte) {
          // The byte is doubled, so its second copy is read in whatever state the first one
          // leaves. The tail then closes the block and ends the program.
          const std::string text =
              context + leader + std::string(2, static_cast<char>(byte)) + "*%\nM02*\n";
          // Asks only that a reader comes back; errors recorded for the malformed text are
          // accepted. The loops make 2 * 22 * 4 * 256 = 45056 reads, so each added context costs
          // 2048 more.
          ASSERT_TRUE(readGerber(text, 300.0, 0.0, 1.0, 1.0, isModern)) << context << " " << byte;
        }
      }
    }
  }
}

}  // namespace
