/*
 * Feeds short Gerber texts to readGerber and checks what the parser leaves in the returned object:
 * the recorded error, the stored macro primitives with their expression trees, the warnings, and
 * the state set by parameters and drawing. A failed parse still returns an object, with isError
 * set and the text in errorMessage. The macro tests pick primitives out with macro() and compare
 * their trees as text through shape(). The last tests pin the order in which the parser acts,
 * because scanning a coordinate already changes the reader's state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "read/gerber.h"
#include "test_util.h"

namespace {

struct ErrorCase {
  const char* name;
  std::string input;
  std::string expected;  ///< the whole recorded error
};
// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter,
// so a failure shows the case name rather than the bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.name;
}

class ParserErrors : public ::testing::TestWithParam<ErrorCase> {};

// The whole message is compared, so the wording, the order of the expected tokens and the line
// number are all fixed by these cases.
TEST_P(ParserErrors, Message) {
  auto g = readGerber(GetParam().input);
  EXPECT_TRUE(g->isError);
  EXPECT_EQ(g->errorMessage.str(), GetParam().expected);
}

std::string syntaxError(const std::string& tail, int line = 1) {
  return "error: syntax error, unexpected " + tail + ". stopped at line " + std::to_string(line);
}

INSTANTIATE_TEST_SUITE_P(
    Parser, ParserErrors,
    ::testing::Values(
        // At the start, between blocks and after a command nothing is expected by name.
        ErrorCase{"AtTheStart", "Q*", syntaxError("'Q'")},
        ErrorCase{"BetweenBlocks", "*\nG54*Q", syntaxError("'Q'", 2)},
        ErrorCase{"AfterACommand", "G54Q*", syntaxError("'Q'")},
        ErrorCase{"LowerCaseUnknownLetter", "q", syntaxError("'q'")},
        ErrorCase{"EmptyFile", "", syntaxError("$end")},
        ErrorCase{"OnlyBlanks", " \t\n\r\n", syntaxError("$end", 3)},
        ErrorCase{"LastBlockWithoutAsterisk", "G54*G54", syntaxError("$end")},
        // After a letter or a sign that needs its number.
        ErrorCase{"AfterD", "D*", syntaxError("'*', expecting NUMBER")},
        ErrorCase{"AfterG", "G\n%", syntaxError("'%', expecting NUMBER", 2)},
        ErrorCase{"AfterM", "M*", syntaxError("'*', expecting NUMBER")},
        ErrorCase{"AfterModifierSign", "%ADD10C,-X*%", syntaxError("'X', expecting NUMBER")},
        ErrorCase{"AfterAdd", "%ADD10,1*%", syntaxError("',', expecting MACRONAME")},
        ErrorCase{"AfterAm", "%AM*%", syntaxError("'*', expecting MACRONAME")},
        ErrorCase{"DigitForAName", "%ADD10 5*%", syntaxError("'5'")},
        // Where a "*" must follow.
        ErrorCase{"AfterAParameter", "%MOIN%", syntaxError("'%', expecting '*'")},
        ErrorCase{"AfterModifiers", "%ADD10C,0.5%", syntaxError("'%', expecting '*'")},
        ErrorCase{"AfterAMacroName", "%AMX%", syntaxError("'%', expecting '*'")},
        ErrorCase{"AfterTheLastPrimitive", "%AMX*1,1%", syntaxError("'%', expecting '*'")},
        ErrorCase{"FormatStatementOnOneLineWithData", "%FSLAX24Y24*%X10Y20D01*",
                  syntaxError("'D', expecting '*'")},
        // Inside a parameter block after a parameter and its "*".
        ErrorCase{"AfterParameterAndAsterisk", "%MOIN*X",
                  syntaxError("'X', expecting PARAMETER_ADD or PARAMETER or '%'")},
        ErrorCase{"UnclosedParameterBlock", "%FSLAX24Y24*",
                  syntaxError("$end, expecting PARAMETER_ADD or PARAMETER or '%'")},
        ErrorCase{"MacroSharingABlock", "%MOIN*AMX*1,1*%",
                  syntaxError("PARAMETER_AM, expecting PARAMETER_ADD or PARAMETER or '%'")},
        ErrorCase{"IncludeWithoutName", "%IF*%", syntaxError("'I'")},
        // In modifier lists and macro bodies.
        ErrorCase{"AfterTheModifierComma", "%ADD10C,*%",
                  syntaxError("'*', expecting NUMBER or '+' or '-'")},
        ErrorCase{"MacroWithoutPrimitives", "%AMNAME*%",
                  syntaxError("'%', expecting NUMBER or '*'")},
        ErrorCase{"VariableAssignment", "%AMX*$4=$1*%",
                  syntaxError("VARIABLE, expecting NUMBER or '*'")},
        ErrorCase{"AfterAPrimitive", "%AMX*1,1*,",
                  syntaxError("',', expecting NUMBER or '%' or '*'")},
        ErrorCase{"AfterThePrimitiveCode", "%AMX*1*%", syntaxError("'*', expecting ','")},
        ErrorCase{"CommentPrimitive", "%AMX*0 text*%", syntaxError("'t'")},
        ErrorCase{"WhereAnOperandIsDue", "%AMX*1,2X*%", syntaxError("'*'")},
        ErrorCase{"InsideParentheses", "%AMX*1,(1,2)*%", syntaxError("','")},
        // Errors of the scanner and the interpreter pass through unchanged; a definition
        // is complete, and processed, before the token after it is judged.
        ErrorCase{"ScannerError", "G54*\nM05*", "error: Unknown M05 code. stopped at line 2"},
        ErrorCase{"DefinitionBeforeTheSyntaxError", "%ADD10C0.5*%",
                  "error: the referring macro aperture name 'C0' is undefined. stopped at line 1"}),
    [](const auto& info) { return info.param.name; });

TEST(ParserStack, GrowsBeyondItsFirstSizeUpToTenThousand) {
  // No parenthesis can be reduced before the "1" is read, so the parser has to hold as many open
  // ones as the depth says.
  const auto nested = [](int depth) {
    return "%AMX*1," + std::string(depth, '(') + "1" + std::string(depth, ')') + "*%";
  };
  auto deep = readGerber(nested(9000));
  EXPECT_FALSE(deep->isError) << deep->errorMessage.str();
  auto tooDeep = readGerber(nested(10000));
  EXPECT_EQ(tooDeep->errorMessage.str(), "error: memory exhausted. stopped at line 1");
  // Signs nest as parentheses do: each minus waits for its operand, so 20000 of them exceed the
  // limit without any parenthesis.
  auto signs = readGerber("%AMX*1," + std::string(20000, '-') + "1*%");
  EXPECT_EQ(signs->errorMessage.str(), "error: memory exhausted. stopped at line 1");
  // A parse after one that left by an exception with grown stacks starts afresh.
  auto again = readGerber(nested(9000));
  EXPECT_FALSE(again->isError) << again->errorMessage.str();
}

/// The primitives that the file stored under `name`, in order.
std::vector<const Aperture*> macro(const Gerber& g, const std::string& name) {
  // The pointers lead into g.macro_apertures, so g must outlive the result. A name that was not
  // stored gives an empty vector, which is why callers check the size or use at().
  std::vector<const Aperture*> found;
  for (const Aperture& a : g.macro_apertures)
    if (a.nameMacro == name) found.push_back(&a);
  return found;
}

/// A tree in prefix form: "(+ 1 (x 2 3))", "(neg $1)".
std::string shape(const NodeT* n) {
  switch (n->type) {
    case VAR:
      // Variable numbers are stored from zero, so $1 has varID 0 and the 1 is added back here.
      return "$" + std::to_string(n->arg1.varID + 1);
    case CONSTANT: {
      char text[32];
      std::snprintf(text, sizeof text, "%g", n->arg1.value);
      return text;
    }
    case OPNEG:
      return "(neg " + shape(n->arg1.node) + ")";
    // Any type not handled above is taken as an operator with two operands, and is printed as "/"
    // unless it is one of the three tested here.
    default: {
      const char* op = n->type == OPADD   ? "+"
                       : n->type == OPSUB ? "-"
                       : n->type == OPMUL ? "x"
                                          : "/";
      return std::string("(") + op + " " + shape(n->arg1.node) + " " + shape(n->arg2.node) + ")";
    }
  }
}

TEST(ParserExpressions, TreesFollowPrecedenceAndAssociativity) {
  // Operators of equal rank group from the left: 2-3-4 is (2-3)-4 = -5, where grouping from the
  // right would give 3. A sign binds tighter than X, and a plus sign or parentheses leave no node
  // of their own in the tree.
  struct Case {
    const char* expression;
    const char* tree;
  };
  const Case cases[] = {
      {"1+2X3", "(+ 1 (x 2 3))"},
      {"2x3+1", "(+ (x 2 3) 1)"},
      {"2-3-4", "(- (- 2 3) 4)"},
      {"8/4/2", "(/ (/ 8 4) 2)"},
      {"8/4X2", "(x (/ 8 4) 2)"},
      {"1-2+3", "(+ (- 1 2) 3)"},
      {"-2X3", "(x (neg 2) 3)"},
      {"--2", "(neg (neg 2))"},
      {"+2", "2"},
      {"-+$1", "(neg $1)"},
      {"(1+2)X3", "(x (+ 1 2) 3)"},
      {"2-(3-4)", "(- 2 (- 3 4))"},
      {"$1X-$12", "(x $1 (neg $12))"},
      {"((7))", "7"},
  };
  for (const Case& c : cases) {
    // Each expression is the only modifier of one primitive, so a wrongly split expression shows
    // up as a wrong parameter count before its tree is compared.
    auto g = readGerber(std::string("%AMM*1,") + c.expression + "*%");
    const auto primitives = macro(*g, "M");
    ASSERT_EQ(primitives.size(), 1u) << c.expression << ": " << g->errorMessage.str();
    ASSERT_EQ(primitives[0]->parameter.size(), 1u) << c.expression;
    EXPECT_EQ(shape(primitives[0]->parameter[0]), c.tree) << c.expression;
  }
}

TEST(ParserExpressions, VariablesReadTheReadersModifiers) {
  auto g = readGerber("%AMM*1,$2*%");
  const NodeT* var = macro(*g, "M").at(0)->parameter.at(0);
  ASSERT_EQ(var->type, VAR);
  EXPECT_EQ(var->arg1.varID, 1);
  // The node points at the reader's own variables instead of holding a copy, so the tree can be
  // used only while g lives.
  EXPECT_EQ(var->arg2.variables, &g->variables);
}

TEST(ParserMacros, EachPrimitiveIsStoredWithItsCodeModifiersAndLine) {
  auto g = readGerber("%AMBOX*\n21,1,$1,0*\n1 , 1,\n0*\n**%\n%AMRING*7.9,1*%");
  EXPECT_FALSE(g->isError) << g->errorMessage.str();
  const auto box = macro(*g, "BOX");
  ASSERT_EQ(box.size(), 2u);
  EXPECT_EQ(box[0]->primitive, SPECIAL_LINE_CENTER);
  EXPECT_EQ(box[0]->parameter.size(), 3u);
  EXPECT_EQ(box[0]->linenum_at_definition, 2);
  EXPECT_EQ(box[1]->primitive, SPECIAL_CIRCLE);
  EXPECT_EQ(box[1]->parameter.size(), 2u);
  EXPECT_EQ(box[1]->linenum_at_definition, 4);
  EXPECT_EQ(shape(box[0]->parameter[1]), "$1");
  // The code is truncated; the primitives of one macro do not leak into the next.
  const auto ring = macro(*g, "RING");
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_EQ(ring[0]->primitive, SPECIAL_THERMAL);
  EXPECT_EQ(ring[0]->parameter.size(), 1u);
  EXPECT_TRUE(g->temporaryParameters.empty());
}

TEST(ParserMacros, CodesBeyondTheKnownRangeAreInvalid) {
  // The code is too large for an int, yet the primitive is still stored; only its name shows that
  // it is invalid.
  auto g = readGerber("%AMA*99999999999,1*%");
  ASSERT_EQ(macro(*g, "A").size(), 1u) << g->errorMessage.str();
  EXPECT_STREQ(macro(*g, "A")[0]->rs274x_name(), "Invalid primitive");
}

TEST(ParserMacros, SecondDefinitionOfANameAddsToTheFirst) {
  // Another macro stands between the two definitions of A, so they need not be adjacent to be
  // joined. The primitive code is not counted as a modifier: the first has four (1, $1, 0, 0) and
  // the second two.
  auto g = readGerber("%AMA*1,1,$1,0,0*%\n%AMB*1,2*%\n%AMA*1,1,$1*%");
  const auto a = macro(*g, "A");
  ASSERT_EQ(a.size(), 2u) << g->errorMessage.str();
  EXPECT_EQ(a[0]->parameter.size(), 4u);
  EXPECT_EQ(a[1]->parameter.size(), 2u);
}

TEST(ParserDefinitions, TrailingXWarnsAndKeepsTheModifiers) {
  // A missing modifier after X is only a warning, kept in messages, whereas one missing after the
  // comma, as in "%ADD10C,*%", is a syntax error.
  auto g = readGerber("%ADD10C,0.5X*%");
  EXPECT_FALSE(g->isError) << g->errorMessage.str();
  ASSERT_FALSE(g->messages.empty());
  EXPECT_EQ(g->messages[0], "Warning: modified expected after X at line 1");
}

TEST(ParserBlocks, ParameterBlocksHoldSeveralParametersAndAsterisks) {
  // The text mixes two parameters in one block, a block with only a newline in it, and spare
  // asterisks inside and outside blocks. The checks below show that both the format and the unit
  // took effect.
  auto g = readGerber("%FSLAX24Y24*MOMM**%\n%\n%*\n**M02*m02*");
  EXPECT_FALSE(g->isError) << g->errorMessage.str();
  EXPECT_FALSE(g->IsInches);
  EXPECT_EQ(g->coordsDecimals[1], 4);
}

// The scanner stores coordinates the moment it reads them, so each call must come at
// its place in the text: a G code before the coordinates after it, the block's end
// before the next block's coordinates.
TEST(ParserActionOrder, GCodeRunsBeforeTheFollowingCoordinatesAreRead) {
  // With four decimals X254000 is 25.4, which in millimetres is one inch, or 2400 units. Were G71
  // applied only after the coordinate, X would be 25.4 x 2400 = 60960.
  auto g = readGerber("%FSLAX24Y24*%G71X254000Y0D02*");
  EXPECT_FALSE(g->isError) << g->errorMessage.str();
  EXPECT_DOUBLE_EQ(g->X, 2400.0);  // 25.4 mm, not 25.4 inches
}

TEST(ParserActionOrder, EachBlockIsDrawnBeforeTheNextIsRead) {
  // The first vertex is the starting position (0, 0), and 100 becomes 240 in the default format.
  // If blocks were drawn late, the coordinates of the last one would have replaced the earlier
  // ones. The polygon is there although no G37 ends it.
  auto g = readGerber("G36*G01X100Y200D01*X300Y200D01*X300Y0D01*");
  ASSERT_FALSE(g->isError) << g->errorMessage.str();
  ASSERT_EQ(g->polygons.size(), 1u);
  const Points expected = {{0, 0}, {240, 480}, {720, 480}, {720, 0}};
  EXPECT_EQ(pointsOf(g->polygons.front()), expected);
}

}  // namespace
