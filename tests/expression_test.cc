/*
 * Builds expression trees node by node through Expr, sets the variables of the reader they were
 * built on, and checks the number or the error text that evaluate() yields. The variables are
 * assigned after the tree is built, so a tree has to look them up when it is evaluated. Beyond
 * plain arithmetic, the tests pin which of two faults is reported, how zero, infinity and NaN
 * behave, that one tree can be evaluated again and again, and that a very deep tree evaluates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "aperture_test_util.h"

using namespace aperture_test;

namespace {

// Gives 1, 2, up to n, so that variable $k holds k and reading the wrong index shows as a wrong
// value. An n below 1 gives an empty list.
std::vector<double> firstN(int n) {
  std::vector<double> values;
  for (int i = 1; i <= n; ++i) values.push_back(i);
  return values;
}

// `variables` holds $1 first. `tree` is a function and not a finished tree because the nodes are
// built on a reader that is created anew for each case.
struct ExpressionCase {
  const char* behaviour;
  std::vector<double> variables;
  std::function<NodeT*(const Expr&)> tree;
  double value;       // expected when `error` is empty; NaN means NaN
  std::string error;  // expected error text
};

}  // namespace

TEST(Expression, EvaluatesOrReportsTheFirstFault) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ExpressionCase cases[] = {
      {"a variable reads its modifier", {0.05}, [](const Expr& e) { return e.var(1); }, 0.05, ""},
      {"a variable without modifiers is unassigned",
       {},
       [](const Expr& e) { return e.var(1); },
       0,
       "variable $1 has not been assigned"},
      {"$12 reads the twelfth modifier", firstN(12), [](const Expr& e) { return e.var(12); }, 12,
       ""},
      {"$12 with eleven modifiers is unassigned", firstN(11),
       [](const Expr& e) { return e.var(12); }, 0, "variable $12 has not been assigned"},
      {"operators keep their operand order: ($1 - $2) x 3 / $2 + 0.5",
       {7, 2},
       [](const Expr& e) {
         // With $1 = 7 and $2 = 2 this is 7 - 2 = 5, then 15, then 7.5, then 8. Swapping the
         // operands of the subtraction would give -7, so the result depends on their order.
         return e.op(OPADD,
                     e.op(OPDIV, e.op(OPMUL, e.op(OPSUB, e.var(1), e.var(2)), e.num(3)), e.var(2)),
                     e.num(0.5));
       },
       8.0,
       ""},
      {"infinities propagate without a range check",
       {1e300},
       [](const Expr& e) { return e.op(OPMUL, e.var(1), e.var(1)); },
       std::numeric_limits<double>::infinity(),
       ""},
      {"1/0 divides by zero",
       {},
       [](const Expr& e) { return e.op(OPDIV, e.num(1), e.num(0)); },
       0,
       "division by zero"},
      {"1/-0 divides by zero",
       {},
       [](const Expr& e) { return e.op(OPDIV, e.num(1), e.neg(e.num(0))); },
       0,
       "division by zero"},
      {"the divisor is checked before an unassigned dividend: $5/0",
       {},
       [](const Expr& e) { return e.op(OPDIV, e.var(5), e.num(0)); },
       0,
       "division by zero"},
      {"an unassigned divisor is found before the dividend: $1/$5 with $1 missing too",
       {},
       [](const Expr& e) { return e.op(OPDIV, e.var(1), e.var(5)); },
       0,
       "variable $5 has not been assigned"},
      {"0/$5 with $5 missing",
       {},
       [](const Expr& e) { return e.op(OPDIV, e.num(0), e.var(5)); },
       0,
       "variable $5 has not been assigned"},
      {"a NaN divisor divides normally",
       {nan},
       [](const Expr& e) { return e.op(OPDIV, e.num(1), e.var(1)); },
       nan,
       ""},
      {"$1-$2 with only $2 missing",
       {1},
       [](const Expr& e) { return e.op(OPSUB, e.var(1), e.var(2)); },
       0,
       "variable $2 has not been assigned"},
      {"the left operand's fault wins in +: $3+$2",
       {},
       [](const Expr& e) { return e.op(OPADD, e.var(3), e.var(2)); },
       0,
       "variable $3 has not been assigned"},
      {"the left operand's fault wins in -: $3-$2",
       {},
       [](const Expr& e) { return e.op(OPSUB, e.var(3), e.var(2)); },
       0,
       "variable $3 has not been assigned"},
      {"the left operand's fault wins in x: $3x$2",
       {},
       [](const Expr& e) { return e.op(OPMUL, e.var(3), e.var(2)); },
       0,
       "variable $3 has not been assigned"},
      {"a fault below a negation: -($4/0)",
       {},
       [](const Expr& e) { return e.neg(e.op(OPDIV, e.var(4), e.num(0))); },
       0,
       "division by zero"},
  };
  for (const ExpressionCase& c : cases) {
    SCOPED_TRACE(c.behaviour);
    auto g = pixelReader();
    const NodeT* root = c.tree(Expr{*g});
    // Set only now, after the tree exists: the nodes must not have copied the values while they
    // were built.
    g->variables = c.variables;
    double value = 0;
    EXPECT_EQ(errorOf([&] { value = root->evaluate(); }), c.error);
    // A case that expects an error has no result to compare.
    if (!c.error.empty()) continue;
    // NaN is unequal even to itself, so EXPECT_EQ would reject a correct NaN result.
    if (std::isnan(c.value))
      EXPECT_TRUE(std::isnan(value)) << value;
    else
      EXPECT_EQ(value, c.value);
  }
}

// Since -0.0 == 0.0, the comparison alone cannot see the sign and signbit has to. A negation
// computed as 0 - x would give +0.0 here and fail only the second check.
TEST(Expression, NegatedZeroIsNegativeZero) {
  auto g = pixelReader();
  const Expr e{*g};
  const NodeT* minusFirst = e.neg(e.var(1));
  g->variables = {0.0};
  const double v = minusFirst->evaluate();
  EXPECT_EQ(v, 0.0);
  EXPECT_TRUE(std::signbit(v));
}

// A tree refers to the variables array itself, so each evaluation sees the values of
// the definition being processed, and evaluating leaves the tree as it was.
TEST(Expression, SameTreeFollowsTheCurrentVariables) {
  auto g = pixelReader();
  const Expr e{*g};
  const NodeT* root = e.op(OPSUB, e.op(OPMUL, e.var(1), e.num(2)), e.var(2));
  // 3 x 2 - 1 = 5, and below 10 x 2 - 4 = 16.
  g->variables = {3, 1};
  EXPECT_EQ(root->evaluate(), 5);
  g->variables = {10, 4};
  EXPECT_EQ(root->evaluate(), 16);
  EXPECT_EQ(root->evaluate(), 16);
  // With one value left, $2 is unassigned again; a result remembered from the evaluation before
  // would hide that. The last evaluation shows that the error has left the tree usable.
  g->variables = {10};
  EXPECT_EQ(errorOf([&] { root->evaluate(); }), "variable $2 has not been assigned");
  g->variables = {3, 1};
  EXPECT_EQ(root->evaluate(), 5);
}

// A file may chain thousands of operators; evaluation must not depend on stack depth.
TEST(Expression, LongOperatorChainEvaluates) {
  auto g = pixelReader();
  const Expr e{*g};
  NodeT* sum = e.num(0);
  // Each step adds -(-1) = 1 and makes the previous sum the left operand, so the tree ends up
  // 300000 additions deep. Doubles hold whole numbers of this size exactly, hence the exact
  // comparison.
  for (int i = 0; i < 300000; ++i) sum = e.op(OPADD, sum, e.neg(e.num(-1)));
  EXPECT_EQ(sum->evaluate(), 300000);
}
