// Golden texts of the expression printer, kind by kind.
#include "expr/printer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "printer_test_util.h"

namespace {

using namespace printer_test;

// Offset carried by step thresholds in the cases below. The printer has to take it off again, so a
// stored 5 + kEps reads "x > 5" and a stored 2.5 + kEps reads "x <= 2.500000".
constexpr double kEps = 1.2e-12;

// One node with the exact text it must print. Line ends are part of that text: "DEBUG(a)" leaves
// its line open, while "DEBUG\n" closes it.
struct Golden {
  Func f;
  std::string text;
  // Indentation passed to the printer. It shows from the second line on: MAX printed at 3 starts
  // at column 0, puts its operand at column 6 and its ENDFN at column 3.
  int indent = 0;
};

// The golden cases are built by member functions and not kept in static tables, because variable
// codes are looked up through the fixture and because each run needs fresh trees. Whoever calls
// one of these functions must free the trees it returns, as check() and the test of all kinds do.
class PrinterTest : public RegistryFixture {
 protected:
  Func a() const { return var("a"); }
  Func b() const { return var("b"); }
  Func x() const { return var("x"); }
  Func y() const { return var("y"); }
  Func s() const { return var("s"); }
  // The operands are stored in the order condition, then, else, which is also the order of the
  // printed lines.
  Func ifte(Func c, Func t, Func e) const { return K(FUNC_IF_THEN_ELSE, {}, {c, t, e}); }
  // An operand whose text takes three lines. The cases use it to show how far the lines of a
  // nested expression are moved in.
  Func ifabone() const { return ifte(a(), b(), K(FUNC_ONE)); }
  // The node is taken by value and handed back with its list set, so a case can stay a single
  // expression inside a table.
  Func with_list(Func f, AssignmentList* list) const {
    f.list = list;
    return f;
  }
  Func display(std::initializer_list<Func> subs, std::initializer_list<const char*> names) const {
    // The first operand is the condition and the rest are the items, with one name for each
    // operand. The condition's name is an empty string in the cases, since it is printed as a
    // DECISION line or not at all.
    Func f = K(FUNC_DISPLAY, {0}, subs);
    // Must run before the loop below, which writes straight into f.names, and has to be given the
    // number of names that the loop will write.
    func_set_names(&f, static_cast<int32_t>(names.size()));
    int j = 0;
    for (const char* n : names) std::strcpy(f.names[j++], n);
    return f;
  }

  // Takes over the trees: each one is printed, compared and then freed, so a case list can be
  // checked only once and must be built again for another use.
  void check(std::vector<Golden> cases) {
    for (Golden& g : cases) {
      // EXPECT lets the loop go on after a mismatch, so the remaining cases are still compared and
      // no tree is left unfreed. The message gives the kind, because the tables have no other
      // label.
      EXPECT_EQ(print(g.f, g.indent), g.text)
          << "kind " << g.f.kind << " " << func_kind_name(g.f.kind);
      func_free(&g.f);
    }
  }

  // Whole numbers are printed without decimals and others with six, so 5 gives "5" and 2.5 gives
  // "2.500000". Whole numbers beyond the 32-bit integer range get one decimal: 4294967296, which
  // is 2 to the power 32, and -3e9 both end in ".0", while -3 stays "-3". A multiplier other than
  // 1 is written in front, so C(0.5, 0.25) gives "0.250000 * 0.500000".
  std::vector<Golden> constant_and_distribution_cases() const {
    const int xc = code("x");
    // The form of NORMAL tells where its two parameters come from: 0 takes both from the
    // coefficients, 1 the first and 2 the second from there with a variable for the other, 3 takes
    // two variables and 4 two sub-expressions. So the single coefficient 3 prints as NORMAL(3, x)
    // under form 1 and as NORMAL(x, 3) under form 2. In the classified kinds a class of
    // probability 0, or with a ZERO node, is skipped but still counted: {0.2, 0, 0.8} prints CLASS
    // 0 and CLASS 2.
    return {
        {K(FUNC_ZERO), "ZERO"},
        {K(FUNC_ONE), "ONE"},
        {C(5, 2), "2 * 5"},
        {C(2.5), "2.500000"},
        {C(-3), "-3"},
        {C(0.5, 0.25), "0.250000 * 0.500000"},
        {C(4294967296.0), "4294967296.0"},
        {C(-3e9), "-3000000000.0"},
        {K(FUNC_NORMAL, {1.5, 2}), "NORMAL(1.500000, 2)"},
        {K(FUNC_NORMAL, {3}, {}, {.form = 1, .v1 = xc}), "NORMAL(3, x)"},
        {K(FUNC_NORMAL, {3}, {}, {.form = 2, .v1 = xc}), "NORMAL(x, 3)"},
        {K(FUNC_NORMAL, {}, {}, op("x", "y", 3)), "NORMAL(x, y)"},
        {K(FUNC_NORMAL, {}, {a(), b()}, {.form = 4}), "NORMAL(a, b)"},
        {K(FUNC_SKEWED_NORMAL, {1, 2, 3}), "SKEWED NORMAL(1, 2, 3)"},
        {K(FUNC_SKEWED_NORMAL, {}, {a(), b(), C(0.5)}), "SKEWED NORMAL(a, b, 0.500000)"},
        {K(FUNC_LOG_NORMAL, {1, 0.5}), "LOG NORMAL(1, 0.500000)"},
        {K(FUNC_WEIBULL, {}, {a(), b()}), "WEIBULL(a, b)"},
        {K(FUNC_UNIFORM, {0, 10}), "UNIFORM(0, 10)"},
        {K(FUNC_NEGEXP, {2}), "NEGEXP(2)"},
        // Sub-expressions of the distributions sit 9 further in.
        {K(FUNC_POISSON, {}, {ifabone()}), "POISSON(IF a\n         THEN b\n         ELSE ONE\n)"},
        {K(FUNC_SEED), "SEED"},
        {K(FUNC_SEED, {}, {C(5)}), "SEED(5)"},
        {K(FUNC_CLASSIFIED_DIST_SIMPLE, {}, {}, op("T", "i", 1)), "CLASSIFIED_DIST(T[i])\n"},
        {K(FUNC_CLASSIFIED_DIST_SIMPLE, {}, {}, op("T", nullptr, 3)), "CLASSIFIED_DIST CDF(T)\n"},
        {K(FUNC_CLASSIFIED_DIST_SIMPLE, {0.2, 0, 0.8}),
         "CLASSIFIED_DIST\n   CLASS 0 : 0.200000\n   CLASS 2 : 0.800000\nENDFN\n"},
        {K(FUNC_CLASSIFIED_DIST_SIMPLE, {1}, {}, {.form = 2}),
         "CLASSIFIED_DIST CDF\n      CLASS 0 : 1\n   ENDFN\n", 3},
        {K(FUNC_CLASSIFIED_DIST, {0, 0, 0}, {C(0.3), K(FUNC_ZERO), a()}),
         "CLASSIFIED_DIST \n   0: 0.300000\n   2: a\nENDFN\n"},
        {K(FUNC_CLASSIFIED_DIST, {0}, {ifabone()}, {.form = 4}),
         "CLASSIFIED_DIST CDF\n   0: IF a\n          THEN b\n          ELSE ONE\n\nENDFN\n"},
        {K(FUNC_CLASSIFIED_DIST, {}, {}, op("T", nullptr, 1)), "CLASSIFIED_DIST (T)\n"},
        {K(FUNC_CLASSIFIED_DIST, {}, {}, op("T", "i", 2)), "CLASSIFIED_DIST (T[ROW: i])\n"},
        {K(FUNC_CLASSIFIED_DIST, {}, {}, op("T", "i", 7)), "CLASSIFIED_DIST CDF(T[COL: i])\n"},
    };
  }

  // In DISPLAY and OUTPUT RECORD the first operand is a condition, and ONE there means there is
  // none, so nothing is printed for it. With a() in that place DISPLAY adds the line "DECISION a"
  // before its items.
  std::vector<Golden> control_and_variable_cases() const {
    // Operand 0 is the condition, so the labels start at operand 1: a() gets the first text, area,
    // and T[2] the second, count.
    Func record = K(FUNC_OUTPUT_RECORD, {0, -1, -1, -1}, {K(FUNC_ONE), a(), var("T", 2), b()},
                    {.v1 = code("out")});
    // A PAUSE coefficient of -1 leaves the number out, while 5 prints as (5). Element 0 is dropped
    // for T but written for L, so the two give "T" and "L[0]". An index variable or a
    // sub-expression takes the place of the element number, as in T[i] and T[a]. A negated
    // variable code reads the source, so -code("F") gives "SOURCE F". The registry name $M$2 is
    // turned back into an entry of its group, M[2].
    return {
        {ifte(a(), b(), x()), "IF a\nTHEN b\nELSE x\n"},
        // An else-if keeps the chain aligned.
        {ifte(a(), b(), ifte(x(), y(), C(1))),
         "IF a\n   THEN b\n   ELSE IF x\n   THEN y\n   ELSE 1\n\n", 3},
        {K(FUNC_WAIT_UNTIL, {}, {a()}), "WAIT UNTIL a\n"},
        {K(FUNC_PAUSE, {5}, {a()}), "PAUSE (5) IFa\n"},
        {K(FUNC_PAUSE, {-1}), "PAUSE \n"},
        {K(FUNC_DEBUG, {}, {a()}), "DEBUG(a)"},
        {K(FUNC_DEBUG), "DEBUG\n"},
        {K(FUNC_ASSERT_IN_RANGE, {0, 0}, {a()}), "ASSERT IN RANGE(a)\n"},
        {K(FUNC_ASSERT_IN_RANGE, {0, 0}, {a()}, {.form = 2}), "ASSERT IN DIMENSIONS(a)\n"},
        {K(FUNC_RECOMPUTE), "RECOMPUTE\n"},
        {K(FUNC_RECOMPUTE, {}, {a()}), "RECOMPUTEIFa\n"},
        {display({K(FUNC_ONE), x(), K(FUNC_VARIABLE, {}, {}, op("L", nullptr, 1))},
                 {"", "val", "legend"}),
         "DISPLAY\n   val:x\n   legend: $L[0]\nENDFN\n"},
        {display({a(), ifabone()}, {"", "v"}),
         "DISPLAY\n      DECISION a\n      v:IF a\n             THEN b\n             ELSE ONE\n\n  "
         " "
         "ENDFN\n",
         3},
        {K(FUNC_CRITICAL_SECTION, {1}), "CRITICAL SECTION (1)\n"},
        // Labels come from the output variable's texts; one past them is empty.
        {record, "OUTPUT RECORD(out)\n   area: a\n   count: T[2]\n   : b\nENDFN\n"},
        {var("T", 2), "T[2]"},
        {var("T"), "T"},
        {var("L"), "L[0]"},
        {var("$M$2"), "M[2]"},
        {K(FUNC_VARIABLE, {}, {}, op("T", "i")), "T[i]"},
        {K(FUNC_VARIABLE, {}, {}, op("L", "i")), "L[i]"},
        {K(FUNC_VARIABLE, {}, {}, {.v1 = code("M"), .e1 = -1, .v2 = code("i")}), "M[i]"},
        {K(FUNC_VARIABLE, {}, {a()}, {.v1 = code("T"), .v2 = 1}), "T[a]"},
        {K(FUNC_VARIABLE, {}, {}, {.v1 = -code("F")}), "SOURCE F"},
        {K(FUNC_FUNCTION_CALL, {}, {}, op("x")), "x"},
    };
  }

  // Neutral coefficients are left out: LINEAR {1, 0} is just "x", while {0.5, 4} is "0.500000 * x
  // + 4". A negative intercept brings its own sign, which gives "2 * x-3". EXP and LOG store the
  // inner factor, the added term and the outer factor in that order, so EXP {2, 1, 3} is 3 *
  // EXP^(2 * x) + 1 and LOG {1, 0.5, 2} is 2 * LOG(x) + 0.5.
  std::vector<Golden> arithmetic_cases() const {
    const Op ox = op("x");
    // Two equal nodes, one for each of the two cases that need a CLASSIFY operand, because check()
    // frees the tree of each case by itself.
    const Func cls = K(FUNC_CLASSIFY_FUNCTIONS, {}, {a()}, op("T"));
    const Func cls2 = K(FUNC_CLASSIFY_FUNCTIONS, {}, {a()}, op("T"));
    // A step with form 0 prints its raw coefficients. With a form it reads as a comparison and
    // only its thresholds appear: STEP2 {0, 1, 9} with form 2 drops the leading 0 and gives "1 <=
    // x <= 9". STEP3 has two values before its thresholds and reads as the opposite, "!(1 <= x <=
    // 9)". An operand such as CLASSIFY, which needs its own lines, turns EQ and NEQ into blocks
    // closed by ENDFN. The second coefficient of MODULO divides first, so {5, 0.5} gives "(x /
    // 0.500000)% 5" and {5, 1} gives "x% 5".
    return {
        {K(FUNC_ROUND, {}, {a()}), "ROUND(a)"},
        {K(FUNC_FLOOR, {}, {}, ox), "FLOOR(x)"},
        {K(FUNC_CEILING, {}, {}, op("x", "y", 1)), "CEILING(x, y)"},
        {K(FUNC_ROUND, {}, {a(), b()}, {.form = 1}), "ROUND(a, b)"},
        {K(FUNC_ABS, {}, {}, ox), "ABS(x)"},
        {K(FUNC_ABS, {}, {a()}), "ABS(a)"},
        {K(FUNC_LINEAR, {2, -3}, {}, ox), "2 * x-3"},
        {K(FUNC_LINEAR, {1, 0}, {}, ox), "x"},
        {K(FUNC_LINEAR, {0.5, 4}, {}, ox), "0.500000 * x + 4"},
        {K(FUNC_LINEAR, {3}, {a()}), "3 * (a)"},
        {K(FUNC_EXP, {}, {a()}), "EXP^a"},
        {K(FUNC_EXP, {2, 1, 3}, {}, ox), "3.000000 * EXP^(2.000000 * x) + 1.000000"},
        {K(FUNC_EXP, {1, 0, 1}, {}, ox), "EXP^x"},
        {K(FUNC_LOG, {}, {a()}), "LOG(a)"},
        {K(FUNC_LOG, {2, 0, 1}, {}, ox), "LOG(2.000000 * x)"},
        {K(FUNC_LOG, {1, 0.5, 2}, {}, ox), "2.000000 * LOG(x) + 0.500000"},
        {K(FUNC_POWER, {}, {a(), b()}), "(a)^(b)"},
        {K(FUNC_POWER, {2, 0, 1}, {}, ox), "x^2.000000"},
        {K(FUNC_RESPONSE, {10, 20, 5}, {}, ox), "RESPONSE (x, 10.000000, 20.000000, 5.000000)\n"},
        {K(FUNC_RESPONSE, {1, 2, 0.5}, {a()}), "RESPONSE (a, 1.000000, 2.000000, 0.500000)\n"},
        {K(FUNC_RESPONSE, {}, {a(), b(), x(), y()}), "RESPONSE (a, b, x, y)\n"},
        // Strict thresholds lose the epsilon the optimiser added.
        {K(FUNC_STEP, {0, 0, 5 + kEps}, {}, {.form = 1, .v1 = code("x")}), "x > 5"},
        {K(FUNC_STEP, {0, 0, 5}, {a()}, {.form = 2}), "(a) >= 5"},
        {K(FUNC_STEP, {0, 0, 5}, {}, {.form = 3, .v1 = code("x")}), "x < 5"},
        {K(FUNC_STEP, {0, 0, 2.5 + kEps}, {}, {.form = 4, .v1 = code("x")}), "x <= 2.500000"},
        {K(FUNC_STEP, {1, 2, 3}, {}, ox), "STEP(x, 1.000000,2.000000,3.000000)\n"},
        {K(FUNC_STEP2, {0, 4, 0}, {}, {.form = 1, .v1 = code("x")}), "x EQ 4"},
        {K(FUNC_STEP2, {0, 4, 0}, {cls}, {.form = 1}),
         "EQUAL\n   CLASSIFY(T)\n      CLASS 0: a\n   ENDFN\n\n   4\nENDFN\n"},
        {K(FUNC_STEP2, {0, 1, 9}, {}, {.form = 2, .v1 = code("x")}), "1 <= x <= 9"},
        {K(FUNC_STEP2, {0, 2 + kEps, 10 + kEps}, {}, {.form = 3, .v1 = code("x")}), "2 < x < 10"},
        {K(FUNC_STEP2, {0, 1, 10 + kEps}, {}, {.form = 4, .v1 = code("x")}), "1 <= x < 10"},
        {K(FUNC_STEP2, {0, 2 + kEps, 9}, {a()}, {.form = 5}), "2 < (a) <= 9"},
        {K(FUNC_STEP2, {1, 2, 3}, {}, ox), "STEP2(x, 1.000000,2.000000,3.000000)\n"},
        {K(FUNC_STEP3, {0, 0, 7, 0}, {}, {.form = 1, .v1 = code("x")}), "x NEQ 7"},
        {K(FUNC_STEP3, {0, 0, 7, 0}, {cls2}, {.form = 1}),
         "NOT EQUAL\n     CLASSIFY(T)\n        CLASS 0: a\n     ENDFN\n\n     7  \nENDFN\n", 2},
        {K(FUNC_STEP3, {0, 0, 1, 9}, {}, {.form = 2, .v1 = code("x")}), "!(1 <= x <= 9)"},
        {K(FUNC_STEP3, {0, 0, 1, 9}, {a()}, {.form = 3}), "!(1 < (a) < 9)"},
        {K(FUNC_STEP3, {1, 2, 3, 4}, {}, ox), "STEP3(x, 1.000000,2.000000,3.000000,4.000000)\n"},
        {K(FUNC_MODULO, {5, 1}, {}, ox), "x% 5"},
        {K(FUNC_MODULO, {5, 0.5}, {}, ox), "(x / 0.500000)% 5"},
        {K(FUNC_MODULO, {5}, {a()}), "(a) % 5"},
        {K(FUNC_MODULO, {}, {a(), b()}), "(a) % (b)"},
        {K(FUNC_CLAMP, {0, 1}, {}, ox), "CLAMP(x, 0, 1)"},
        {K(FUNC_CLAMP, {0, 1}, {a()}), "CLAMP(a, 0, 1)"},
        {K(FUNC_CLAMP, {}, {a(), b(), x()}), "CLAMP(a, b, x)"},
        // The node means (c0 + x) * c1, written as c1 * x + c0 * c1.
        {K(FUNC_SIN, {15, 2}, {}, ox), "SIN(2.000000 *x + 30.000000)"},
        {K(FUNC_COS, {0, 1}, {}, ox), "COS(x)"},
        {K(FUNC_TAN, {}, {a()}), "TAN(a)"},
        {K(FUNC_ARCSIN, {0, 1}, {}, ox), "ARCSIN(x)"},
        {K(FUNC_ARCCOS, {0.5, 1}, {}, ox), "ARCCOS(x + 0.500000)"},
        {K(FUNC_ARCTAN, {0, 3}, {}, ox), "ARCTAN(3.000000 *x)"},
        {K(FUNC_ARCTAN2, {}, {a(), b()}), "ARCTAN(a,b)"},
        {K(FUNC_ARCTAN2, {}, {}, op("x", "y")), "ARCTAN(x, y)"},
    };
  }

  // Masks are printed as bit positions: 11 is 1 + 2 + 8, so SETAT prints 0-1;3, and 28 is 4 + 8 +
  // 16, so SELECTAT prints 2-4. The value being worked on is the variable if the node has one and
  // otherwise the last operand, yet it is printed first. That is why SETAT with the operands
  // {C(8), a()} reads SETAT(a,8,1), and BITWISE OR with {b(), a()} reads BITWISE OR(a,b).
  std::vector<Golden> bit_and_table_cases() const {
    const Op ox = op("x");
    const Op ot = op("T");
    // LOOKUP VALUES keeps keys and values as pairs in its coefficients, so {1, 10, 2, 20} means 1
    // to 10 and 2 to 20; LOOKUP FUNCTIONS keeps the keys there and the results as operands. The
    // CLASSIFY kinds skip a zero entry without renumbering, so {0, 2.5, 0, 4} lists classes 1 and
    // 3. An INTERPOLATE interval of 1 is not written, while others are, 0 included. The
    // coefficients {2, 6} of the two table kinds do not reach the text.
    return {
        {K(FUNC_SETAT, {11, 4}, {}, ox), "SETAT(x,0-1;3,4)"},
        {K(FUNC_SETAT, {0, 1}, {a()}, ox), "SETAT(x,a,1)"},
        {K(FUNC_SETAT, {0, 1}, {C(8), a()}), "SETAT(a,8,1)"},
        {K(FUNC_SETAT_RANDOM, {3, 1, 0.5}, {}, ox), "SETAT(x,0-1,1,0.500000)"},
        {K(FUNC_SETAT_RANDOM, {3, 1, 0}, {a()}, ox), "SETAT(x,0-1,1,a)"},
        {K(FUNC_SETAT_RANDOM, {0, 2, 0}, {a(), C(8), b()}), "SETAT(b,8,2,a)"},
        {K(FUNC_SETRANGE, {1, 2, 5}, {}, ox), "SETRANGE(x,2, 5,1)"},
        {K(FUNC_SETRANGE, {2}, {a(), b()}, ox), "SETRANGE(x,a,b,2)"},
        {K(FUNC_SETRANGE, {2}, {a(), b(), y()}), "SETRANGE(y,a,b,2)"},
        {K(FUNC_SELECTAT, {28}, {}, ox), "SELECTAT(x,2-4)"},
        {K(FUNC_SELECTAT, {0}, {a()}, ox), "SELECTAT(x,a)"},
        {K(FUNC_SELECTAT, {0}, {a(), b()}), "SELECTAT(b,a)"},
        {K(FUNC_SHIFT_LEFT, {2}, {}, ox), "SHIFT LEFT(x,2.000000)"},
        {K(FUNC_SHIFT_RIGHT, {}, {a()}, ox), "SHIFT RIGHT(x,a)"},
        {K(FUNC_BITWISE_OR, {}, {b(), a()}), "BITWISE OR(a,b)"},
        {K(FUNC_BITWISE_AND, {1}, {}, ox), "BITWISE AND(x,1.000000)"},
        {K(FUNC_BITWISE_XOR, {}, {a()}, ox), "BITWISE XOR(x,a)"},
        {K(FUNC_BITWISE_NOT, {}, {}, ox), "BITWISE NOT(x)"},
        {K(FUNC_MAX_POSITION, {}, {a()}), "MAX POSITION(a)"},
        {K(FUNC_MIN_POSITION, {}, {}, ox), "MIN POSITION(x)"},
        {K(FUNC_CLASSIFY_VALUES, {0, 2.5, 0, 4}, {}, ot),
         "CLASSIFY(T)\n   CLASS 1: 2.500000\n   CLASS 3: 4\nENDFN\n"},
        // Class items sit 10 further in.
        {K(FUNC_CLASSIFY_FUNCTIONS, {}, {K(FUNC_ZERO), a(), ifabone()}, ox),
         "CLASSIFY(x)\n      CLASS 1: a\n      CLASS 2: IF a\n             THEN b\n             "
         "ELSE ONE\n\n   ENDFN\n",
         3},
        {K(FUNC_INTERPOLATE_VALUES, {1, 2}, {}, {.v1 = code("T"), .e2 = 1}),
         "INTERPOLATE(T)\n   CLASS 0: 1\n   CLASS 1: 2\nENDFN\n"},
        {K(FUNC_INTERPOLATE_VALUES, {1}, {}, {.v1 = code("T"), .e2 = 5}),
         "INTERPOLATE(T) INTERVAL: 5\n   CLASS 0: 1\nENDFN\n"},
        {K(FUNC_INTERPOLATE_FUNCTIONS, {}, {a()}, {.v1 = code("T"), .e2 = 0}),
         "INTERPOLATE(T) INTERVAL: 0\n   CLASS 0: a\nENDFN\n"},
        {K(FUNC_LOOKUP_VALUES, {1, 10, 2, 20}, {}, ot),
         "LOOKUP(T)\n   CLASS 1: 10\n   CLASS 2: 20\nENDFN\n"},
        {K(FUNC_LOOKUP_FUNCTIONS, {3, 7}, {a(), b()}, ot),
         "LOOKUP(T)\n   CLASS 3: a\n   CLASS 7: b\nENDFN\n"},
        {K(FUNC_RESIZE, {10}, {}, ot), "RESIZE(T, 10)"},
        {K(FUNC_RESIZE, {}, {a()}, ot), "RESIZE(T, a)"},
        {K(FUNC_TABLE_INTERPOLATE, {2, 6}, {a(), b()}, op("q")), "INTERPOLATE(q,a,b)"},
        {K(FUNC_TABLE_LOOKUP, {2, 6}, {a(), b(), x()}, op("q")), "LOOKUP(q,a,b,x)"},
        {K(FUNC_NORMAL_PDF, {0, 1}, {}, ox), "NORMAL PDF(x, 0, 1)"},
        {K(FUNC_NORMAL_CDF, {0, 1}, {a()}), "NORMAL CDF(a, 0, 1)"},
        {K(FUNC_SKEWED_NORMAL_PDF, {0, 1, 2}, {}, ox), "SKEWED NORMAL PDF(x, 0, 1, 2)"},
        {K(FUNC_SKEWED_NORMAL_CDF, {}, {a(), b(), y()}, ox), "SKEWED NORMAL CDF(x, a, b, y)"},
        {K(FUNC_LOG_NORMAL_PDF, {}, {a(), b()}, ox), "LOG NORMAL PDF(x, a, b)"},
        {K(FUNC_LOG_NORMAL_CDF, {}, {a(), b(), y()}), "LOG NORMAL CDF(a, b, y)"},
        {K(FUNC_NORMAL_TEMPORAL_PDF, {5, 2}, {}, ox), "NORMAL TEMPORAL PDF(x, 5, 2)"},
        {K(FUNC_SKEWED_NORMAL_TEMPORAL_PDF, {1, 2, 3}, {a()}),
         "SKEWED NORMAL TEMPORAL PDF(a, 1, 2, 3)"},
        {K(FUNC_LOG_NORMAL_TEMPORAL_PDF, {1, 0.5}, {}, ox),
         "LOG NORMAL TEMPORAL PDF(x, 1, 0.500000)"},
        {K(FUNC_UNIFORM_TEMPORAL_PDF, {}, {ifabone(), b()}, ox),
         "UNIFORM TEMPORAL PDF(x, IF a\n         THEN b\n         ELSE ONE\n, b)"},
    };
  }

  // SUM and PRODUCT are written on one line with operands in parentheses, "(a) + (b)", until an
  // operand needs lines of its own. Then the whole node becomes a block that opens with its name
  // and ends with ENDFN. Form 1 changes the wording in both layouts: sums read as OR and products
  // as AND, and the same goes for the BIVARIATE kinds.
  std::vector<Golden> pair_and_aggregate_cases() const {
    const Op xy = op("x", "y");
    // Three region nodes, one for each case that prints a region, because the tree of each case is
    // freed separately.
    const Func region = K(FUNC_REGION_WHOLE_MAP);
    const Func region2 = K(FUNC_REGION_WHOLE_MAP);
    const Func region3 = K(FUNC_REGION_WHOLE_MAP);
    // RELATION reads its operators from the coefficients. When these are 0 the form is used, so
    // {0, 0} with form 5 prints >, and the unknown code 9 prints as EQ. COMBINE OVER REGION keeps
    // the kind of its aggregate in v1. If that is not one it can combine with, such as 170 or its
    // own kind, the message gives the kind of the node, 147, and not the number in v1. An unknown
    // node kind, such as 200 or -4, is reported with its own number.
    return {
        {K(FUNC_DISTANCE, {}, {a(), b()}), "DISTANCE(a,b)"},
        {K(FUNC_DIRECTION, {}, {}, xy), "DIRECTION(x, y)"},
        {K(FUNC_HISTOGRAM, {}, {var("T")}, op("L", "i")), "HISTOGRAM(L[i], T)"},
        {K(FUNC_HISTOGRAM, {}, {var("T"), a()}, op("F")), "HISTOGRAM(F, T, a)"},
        {K(FUNC_BIVARIATE_ADD, {}, {}, xy), "x + y\n"},
        {K(FUNC_BIVARIATE_ADD, {}, {}, op("x", "y", 1)), "x OR y\n"},
        {K(FUNC_BIVARIATE_MULT, {}, {}, xy), "x * y"},
        {K(FUNC_BIVARIATE_MULT, {}, {}, op("x", "y", 1)), "x AND y\n"},
        {K(FUNC_BIVARIATE_DIVIDE, {}, {}, xy), "x / y"},
        {K(FUNC_BIVARIATE_DIVIDE, {}, {a(), b()}), "a / b"},
        {K(FUNC_BIVARIATE_MIN, {}, {}, xy), "MIN(x, y)"},
        {K(FUNC_BIVARIATE_MAX, {}, {a(), b()}), "MAX(a,b)"},
        {K(FUNC_SUM, {}, {a(), b()}), "(a) + (b)"},
        {K(FUNC_SUM, {}, {a(), b()}, {.form = 1}), "(a) OR (b)"},
        {K(FUNC_PRODUCT, {}, {a(), b(), x()}), "(a) * (b) * (x)"},
        {K(FUNC_PRODUCT, {}, {a(), b()}, {.form = 1}), "(a) AND (b)"},
        {K(FUNC_DIVIDE, {}, {a(), b()}), "(a) / (b)"},
        {K(FUNC_SUM, {}, {a(), K(FUNC_CLASSIFY_FUNCTIONS, {}, {b()}, op("T"))}),
         "SUM\n   a\n   CLASSIFY(T)\n      CLASS 0: b\n   ENDFN\n\nENDFN\n"},
        {K(FUNC_PRODUCT, {}, {a(), K(FUNC_LOOKUP_FUNCTIONS, {1}, {b()}, op("T"))}, {.form = 1}),
         "AND\n   a\n   LOOKUP(T)\n      CLASS 1: b\n   ENDFN\n\nENDFN\n"},
        {K(FUNC_GEOMETRIC_MEAN, {}, {a(), b()}), "GEOMETRIC MEAN\n   a\n   b\nENDFN\n"},
        {K(FUNC_MEAN, {}, {a()}), "MEAN\n   a\nENDFN\n"},
        {K(FUNC_MIN, {}, {a(), b()}), "MIN\n   a\n   b\nENDFN\n"},
        {K(FUNC_MAX, {}, {a()}), "MAX\n      a\n   ENDFN\n", 3},
        {K(FUNC_RELATION, {3, 4, 0}, {a(), b(), x()}), "(a) < (b) <= (x)"},
        {K(FUNC_RELATION, {0, 0}, {a(), b()}, {.form = 5}), "(a) > (b)"},
        {K(FUNC_RELATION, {9, 0}, {a(), b()}), "(a) EQ (b)"},
        {K(FUNC_RELATION, {2, 6, 0}, {a(), b(), x()}), "(a) NEQ (b) >= (x)"},
        {K(FUNC_COMBINE_OVER_REGION, {}, {region, a(), b()}, {.form = 5, .v1 = FUNC_RELATION}),
         "GREATER THAN    OVER REGION REGION WHOLE MAP\n\n(a) > (b)"},
        {K(FUNC_COMBINE_OVER_REGION, {}, {region2, a()}, {.v1 = FUNC_SUM}),
         "SUM\n   REGION WHOLE MAP\n\n   a\nENDFN\n"},
        {K(FUNC_COMBINE_OVER_REGION, {}, {region3, a()}, {.v1 = FUNC_MEAN}),
         "MEAN\n   REGION WHOLE MAP\n\n   a\nENDFN\n"},
        {K(FUNC_COMBINE_OVER_REGION, {}, {}, {.v1 = FUNC_COMBINE_OVER_REGION}),
         "Unrecognized Function [147]\n"},
        {K(FUNC_COMBINE_OVER_REGION, {}, {}, {.v1 = 170}), "Unrecognized Function [147]\n"},
        {K(FUNC_UNDEFINED), "Unrecognized Function [163]\n"},
        {K(200), "Unrecognized Function [200]\n"},
        {K(-4), "Unrecognized Function [-4]\n"},
    };
  }

  // The ZERO in operand 0 of the matrix kinds is not printed, so SUM ELEMENTS shows q alone.
  // MATRIX FILL and the two scalar kinds take their number from the third coefficient, unless
  // operand 1 is present and replaces it: {0, 0, 0.5} prints 0.500000, while the case with a()
  // prints a.
  std::vector<Golden> matrix_and_structured_cases() const {
    const Op oq = op("q");
    const Op tq = op("T", "q");
    // For many structured kinds form 1 picks the link wording, as in REMOVE LINK(s, a). INSERT
    // with form 1 and the INSERT LINK kind share a name in the text and differ only in the number
    // of operands, two against four. ADD CHILD uses its form for the side, 1 for left and 2 for
    // right, and then leaves the fourth operand out. GET, GET HEAD, GET TAIL and GET AT INDEX do
    // not print the ZERO in operand 1, but GET CHILD does.
    return {
        {K(FUNC_MATRIX_FILL, {0, 0, 0.5}, {K(FUNC_ZERO)}), "0.500000"},
        {K(FUNC_MATRIX_FILL, {0, 0, 0}, {K(FUNC_ZERO), a()}), "a"},
        {K(FUNC_MATRIX_ADD_SCALAR, {0, 0, 2}, {K(FUNC_ZERO)}, op("T")), "T + 2.000000"},
        {K(FUNC_MATRIX_MULT_SCALAR, {0, 0, 0}, {K(FUNC_ZERO), a()}, op("T")), "a * T"},
        {K(FUNC_SUM_ELEMENTS, {0, 0}, {K(FUNC_ZERO)}, oq), "SUM ELEMENTS(q)"},
        {K(FUNC_SUM_ROWS_COLS, {0, 0, 0}, {K(FUNC_ZERO)}, oq), "SUM ROWS(q)"},
        {K(FUNC_SUM_ROWS_COLS, {0, 0, 0}, {K(FUNC_ZERO)}, op("q", nullptr, 2)), "SUM COLS(q)"},
        {K(FUNC_MATRIX_INVERSION, {0, 0}, {K(FUNC_ZERO)}, oq), "q^(-1)"},
        {K(FUNC_MATRIX_SORT, {0, 0}, {K(FUNC_ZERO), a()}, oq), "SORT(q, a)"},
        {K(FUNC_MATRIX_SORT, {0, 0}, {K(FUNC_ZERO), a(), b()}, oq), "SORT(q, a, b)"},
        {K(FUNC_TRANSPOSE, {0, 0}, {K(FUNC_ZERO)}, op("q", nullptr, 1)), "q"},
        {K(FUNC_TRANSPOSE, {0, 0}, {K(FUNC_ZERO)}, oq), "TRANSPOSE(q)"},
        {K(FUNC_MATRIX_ADD, {0, 0}, {K(FUNC_ZERO)}, tq), "T + q"},
        {K(FUNC_MATRIX_SUBTRACT, {0, 0}, {K(FUNC_ZERO)}, tq), "T - q"},
        {K(FUNC_MPM_MULT, {0, 0}, {K(FUNC_ZERO)}, tq), "MPM_MULT(T, q)"},
        {K(FUNC_MATRIX_MULT, {0, 0, 0}, {K(FUNC_ZERO)}, tq), "T * q"},
        {K(FUNC_MATRIX_EQUAL, {0, 0}, {}, tq), "T [==] q"},
        {K(FUNC_CONTAG, {0, 0}, {K(FUNC_ZERO)}, tq), "CONTAG(T,q)"},
        {K(FUNC_INITIALIZE, {}, {}, op("s")), "// INITIALIZE(s)"},
        {K(FUNC_INITIALIZE, {}, {}, op("s", "i")), "// INITIALIZE(s[i])"},
        {K(FUNC_TERMINATE, {}, {s()}), "// TERMINATE(s)"},
        {K(FUNC_REMOVE_ALL, {}, {s()}), "REMOVE ALL(s)"},
        {K(FUNC_REMOVE_ALL, {}, {s()}, {.form = 1}), "REMOVE ALL LINKS(s)"},
        {K(FUNC_REMOVE, {}, {s(), a()}), "REMOVE(s, a)"},
        {K(FUNC_REMOVE, {}, {s(), a()}, {.form = 1}), "REMOVE LINK(s, a)"},
        {K(FUNC_SET, {}, {s(), a(), b()}), "SET(s, a, b)"},
        {K(FUNC_SET, {}, {s(), a(), b()}, {.form = 1}), "SET LINK(s, a, b)"},
        {K(FUNC_SET_VALUE, {}, {s(), a(), b(), x()}), "SET(s, a, b, x)"},
        {K(FUNC_SET_VALUE, {}, {s(), a(), b(), x()}, {.form = 1}), "SET LINK(s, a, b, x)"},
        {K(FUNC_SORT, {}, {s(), a(), b(), x()}), "SORT(s, a, b, x)"},
        {K(FUNC_SORT, {}, {s(), a(), b(), x()}, {.form = 1}), "SORT LINKS(s, a, b, x)"},
        {K(FUNC_INSERT, {}, {s(), a()}), "INSERT(s, a)"},
        {K(FUNC_INSERT, {}, {s(), a()}, {.form = 1}), "INSERT LINK(s, a)"},
        {K(FUNC_UNION, {}, {s(), a()}), "UNION(s, a)"},
        {K(FUNC_INTERSECTION, {}, {s(), a()}), "INTERSECTION(s, a)"},
        {K(FUNC_SUBTRACT, {}, {s(), a()}), "SUBTRACT(s, a)"},
        {K(FUNC_REMOVE_HEAD, {}, {s()}), "REMOVE HEAD(s)"},
        {K(FUNC_REMOVE_TAIL, {}, {s()}), "REMOVE TAIL(s)"},
        {K(FUNC_REMOVE_AT_INDEX, {}, {s(), a()}), "REMOVE AT INDEX(s, a)"},
        {K(FUNC_INSERT_HEAD, {}, {s(), a()}), "INSERT HEAD(s, a)"},
        {K(FUNC_INSERT_TAIL, {}, {s(), a()}), "INSERT TAIL(s, a)"},
        {K(FUNC_INSERT_BEFORE, {}, {s(), a(), b()}), "INSERT BEFORE(s, a, b)"},
        {K(FUNC_INSERT_AFTER, {}, {s(), a(), b()}), "INSERT AFTER(s, a, b)"},
        {K(FUNC_INSERT_BEFORE_INDEX, {}, {s(), a(), b()}), "INSERT ATINDEX(s, a, b)"},
        {K(FUNC_ADD_CHILD, {}, {s(), a(), b(), x()}), "INSERT CHILD(s, a, b, x)"},
        {K(FUNC_ADD_CHILD, {}, {s(), a(), b(), K(FUNC_ZERO)}, {.form = 1}),
         "INSERT LEFT CHILD(s, a, b)"},
        {K(FUNC_ADD_CHILD, {}, {s(), a(), b(), K(FUNC_ZERO)}, {.form = 2}),
         "INSERT RIGHT CHILD(s, a, b)"},
        {K(FUNC_INSERT_LINK, {}, {s(), a(), b(), x()}), "INSERT LINK(s, a, b, x)"},
        {K(FUNC_SIZE, {}, {s()}), "SIZE(s)"},
        {K(FUNC_SIZE, {}, {s()}, {.form = 1}), "SIZE LINKS(s)"},
        {K(FUNC_IS_EMPTY, {}, {s()}), "IS EMPTY(s)"},
        {K(FUNC_IS_EMPTY, {}, {s()}, {.form = 1}), "IS EMPTY LINKS(s)"},
        {K(FUNC_FIRST, {}, {s()}), "FIRST(s)"},
        {K(FUNC_FIRST, {}, {s()}, {.form = 1}), "FIRST LINK(s)"},
        {K(FUNC_NEXT, {}, {s(), a()}), "NEXT(s, a)"},
        {K(FUNC_NEXT, {}, {s(), a()}, {.form = 1}), "NEXT LINK(s, a)"},
        {K(FUNC_PREV, {}, {s(), a()}), "PREV(s, a)"},
        {K(FUNC_GET, {0, 0}, {s(), K(FUNC_ZERO), a()}), "GET(s, a)"},
        {K(FUNC_GET, {0, 0}, {s(), K(FUNC_ZERO), a()}, {.form = 1}), "GET LINK(s, a)"},
        {K(FUNC_GET_VALUE, {}, {s(), a(), b()}), "GET(s, a, b)"},
        {K(FUNC_FIND, {}, {s(), a(), b()}), "FIND(s, a, b)"},
        {K(FUNC_FIND_NEXT, {}, {s(), a(), b(), x()}), "FIND NEXT(s, a, b, x)"},
        {K(FUNC_FIND_NEXT, {}, {s(), a(), b(), x()}, {.form = 1}), "FIND NEXT LINK(s, a, b, x)"},
        {K(FUNC_CONTAINS, {}, {s(), a()}), "CONTAINS(s, a)"},
        {K(FUNC_GET_HEAD, {0, 0}, {s(), K(FUNC_ZERO)}), "GET HEAD(s)"},
        {K(FUNC_GET_TAIL, {0, 0}, {s(), K(FUNC_ZERO)}), "GET TAIL(s)"},
        {K(FUNC_TAIL, {}, {s()}), "TAIL(s)"},
        {K(FUNC_GET_AT_INDEX, {0, 0}, {s(), K(FUNC_ZERO), a()}), "GET AT INDEX(s, a)"},
        {K(FUNC_POS_AT_INDEX, {}, {s(), a()}), "POS AT INDEX(s, a)"},
        {K(FUNC_ADD_ROOT, {}, {s(), a()}), "INSERT ROOT(s, a)"},
        {K(FUNC_NUM_CHILDREN, {}, {s(), a()}), "CHILDREN(s, a)"},
        {K(FUNC_GET_CHILD, {0, 0}, {s(), K(FUNC_ZERO), a(), b()}), "GET CHILD(s, ZERO, a, b)"},
        {K(FUNC_CHILD, {}, {s(), a(), b()}), "CHILD(s, a, b)"},
        {K(FUNC_LINKED, {}, {s(), a(), b(), x()}), "LINKED(s, a, b, x)"},
    };
  }

  // The number of operands decides what the first one means. REGION RECT takes a single operand as
  // the decision and its corners from the coefficients; four operands are the corners, and five
  // are the decision followed by the corners. INDEX SEQUENCE follows the same rule with one, two
  // and three operands. Where a decision slot must be filled but there is no decision, as in
  // REGION CENTRED with computed sizes, ONE is put there and no DECISION line appears.
  std::vector<Golden> region_cases() const {
    const Op of = op("F");
    // The third coefficient of REGION CENTRED packs two facts: the lowest bit stands for WRAPPED
    // and the rest selects the shape. So 5 = 2 * 2 + 1 gives RECT, WRAPPED, 3 = 2 * 1 + 1 gives
    // EUCLIDEAN, WRAPPED, and 0 gives plain CARDINAL. The cost kinds store the decision first and
    // the cost second but print them last. LOCATION LIST stays on one line while its only operand
    // is a decision; more operands make it a block, with the coefficients 4 and 17 ahead of b and
    // x.
    return {
        {K(FUNC_REGION_WHOLE_MAP), "REGION WHOLE MAP\n"},
        {K(FUNC_REGION_WHOLE_MAP, {}, {a()}), "REGION WHOLE MAP\n   DECISION a\n"},
        {K(FUNC_REGION_RECT, {1, 2, 3, 4}), "REGION RECT(1, 2, 3, 4)\n"},
        {K(FUNC_REGION_RECT, {1, 2, 3, 4}, {a()}), "REGION RECT(1, 2, 3, 4)\n      DECISION a\n",
         3},
        {K(FUNC_REGION_RECT, {0, 0, 0, 0}, {a(), b(), x(), y()}), "REGION RECT(a, b, x, y)\n"},
        {K(FUNC_REGION_RECT, {0, 0, 0, 0}, {var("i"), a(), b(), x(), y()}),
         "REGION RECT(a, b, x, y)\n   DECISION i\n"},
        {K(FUNC_REGION_CENTRED, {2, 3, 5}), "REGION CENTRED(2.000000, 3.000000, RECT, WRAPPED)\n"},
        {K(FUNC_REGION_CENTRED, {1.5, 0, 0}, {a()}),
         "REGION CENTRED(1.500000, 0.000000, CARDINAL)\n   DECISION a\n"},
        {K(FUNC_REGION_CENTRED, {0, 0, 3}, {K(FUNC_ONE), a(), b()}),
         "REGION CENTRED(a, b, EUCLIDEAN, WRAPPED)\n"},
        {K(FUNC_REGION_CENTRED, {1, 1, 1}, {K(FUNC_ONE)}),
         "REGION CENTRED(1.000000, 1.000000, CARDINAL, WRAPPED)\n"},
        {K(FUNC_REGION_VECTOR, {3, 4, 1}), "REGION VECTOR(3, 4, WRAPPED)\n"},
        {K(FUNC_REGION_VECTOR, {0, 0, 0}, {x(), a(), b()}), "REGION VECTOR(a, b)\n   DECISION x\n"},
        {K(FUNC_REGION_COST_SURFACE, {5, 6, 0}, {x(), a()}, of),
         "REGION COST SURFACE(5, 6, F)\n   COST a\n   DECISION x"},
        {K(FUNC_REGION_COST_SURFACE, {5, 6, 0}, {x(), a(), b(), y()}, of),
         "REGION COST SURFACE(5, 6, b, y, F)\n   COST a\n   DECISION x"},
        {K(FUNC_REGION_COST_SURFACE, {0, 0, 0}, {x(), a(), b(), y(), var("i")},
           op("F", nullptr, 1)),
         "REGION COST SURFACE(b, y, i, F)\n   COST a\n   DECISION x"},
        {K(FUNC_REGION_LEAST_COST_PATH, {0}, {x(), a(), b(), y()}),
         "REGION LEAST COST PATH(b, y)\n   COST a\n   DECISION x"},
        {K(FUNC_REGION_LEAST_COST_PATH, {0}, {x(), a(), b(), y()}, {.form = 1}),
         "REGION LEAST COST CORRIDOR(b, y)\n   COST a\n   DECISION x"},
        {K(FUNC_REGION_LEAST_COST_PATH_2, {0}, {x(), a(), b(), y(), var("i")}),
         "REGION LEAST COST PATH(b, y, a, i)\n   DECISION x"},
        {K(FUNC_REGION_LOCATION_LIST, {4, 17, 23}), "REGION LOCATION LIST(4, 17, 23)\n"},
        {K(FUNC_REGION_LOCATION_LIST, {4}, {a()}), "REGION LOCATION LIST(4)\n   DECISION a\n"},
        {K(FUNC_REGION_LOCATION_LIST, {4, 17}, {a(), b(), x()}),
         "REGION LOCATION LIST\n   DECISION a\n   4\n   17\n   b\n   x\nENDFN\n"},
        {K(FUNC_REGION_LOCATION_LIST, {}, {a(), b()}, op("T", nullptr, 2)),
         "REGION LOCATION LIST(T, b)\n   DECISION a\n"},
        {K(FUNC_REGION_LOCATION_LIST, {}, {K(FUNC_ONE), b()}, op("T", nullptr, 2)),
         "REGION LOCATION LIST(T, b)\n"},
        {K(FUNC_INDEX_SEQUENCE, {0, 1, 9}), "INDEX SEQUENCE(1, 9)\n"},
        {K(FUNC_INDEX_SEQUENCE, {0, 1, 9}, {x()}), "INDEX SEQUENCE(1, 9)\n   DECISION x\n"},
        {K(FUNC_INDEX_SEQUENCE, {0, 0, 0}, {a(), b()}), "INDEX SEQUENCE(a, b)\n"},
        {K(FUNC_INDEX_SEQUENCE, {0, 0, 0}, {x(), a(), b()}),
         "INDEX SEQUENCE(a, b)\n   DECISION x\n"},
    };
  }

  std::vector<Golden> block_cases() const {
    const int xc = code("x");
    // An assignment to this variable is printed as its expression alone, so the second line of the
    // OVER REGION case is DEBUG(b) with no target and equals sign in front.
    const int gtmp = code("_gTMP");
    // Builds a new list with the single assignment x = v on each call, so that no two branches
    // hang on the same list.
    auto cases = [&](int v) { return make_list({{xc, 0, 0, C(v)}}); };
    // Operand 0 is the value switched on. The other three are ZERO nodes that serve only to carry
    // a list, and the ZERO itself does not appear in the text.
    Func sw = K(FUNC_SWITCH, {1}, {a(), K(FUNC_ZERO), K(FUNC_ZERO), K(FUNC_ZERO)});
    // Starts at 1 to pass over the switched value. x is set to j, so the text shows that list j is
    // printed under CLASS j.
    for (int j = 1; j <= 3; ++j) sw.subs[j].list = cases(j);
    Func decision = K(FUNC_DECISION_IF, {}, {a(), K(FUNC_ZERO)});
    // The IF branch hangs on the node itself and the ELSE branch on operand 1. The last case of
    // the table has no operand 1, and its text has no ELSE.
    decision.list = cases(1);
    decision.subs[1].list = cases(2);
    // For the OVER and AT LOCATION cases the body stands at the node's own indentation and ENDFN
    // three columns to the left: AT LOCATION at 6 has its body at 6 and ENDFN at 3. WHILE at 0 has
    // no room to the left, so both start at column 0. SWITCH at 6 puts its CLASS lines at 6, the
    // assignments at 12 and ENDFN at 0.
    return {
        // A block is an assignment's expression: its node sits at the line's indentation + 3.
        {with_list(K(FUNC_OVER_REGION, {}, {K(FUNC_REGION_WHOLE_MAP)}),
                   make_list({{xc, 0, 0, a()}, {gtmp, 0, 0, K(FUNC_DEBUG, {}, {b()})}})),
         "OVER REGION WHOLE MAP\n\n   x = a\n   DEBUG(b)\nENDFN\n", 3},
        {with_list(K(FUNC_OVER_INDEX, {}, {K(FUNC_INDEX_SEQUENCE, {0, 1, 9})}),
                   make_list({{xc, 0, 0, a()}})),
         "OVER INDEX SEQUENCE(1, 9)\n\n   x = a\nENDFN\n", 3},
        {with_list(K(FUNC_AT_LOCATION, {}, {a()}), make_list({{xc, 0, 0, b()}})),
         "AT LOCATION a\n      x = b\n   ENDFN\n", 6},
        {with_list(K(FUNC_WHILE, {}, {a()}), make_list({{xc, 0, 0, b()}})),
         "WHILE a\nx = b\nENDFN\n", 0},
        {sw,
         "SWITCH(a)\n      CLASS 1:\n            x = 1\n      CLASS 2:\n            x = 2\n"
         "      CLASS 3:\n            x = 3\nENDFN\n",
         6},
        {decision, "IF a\n   x = 1\n\nELSE\n   x = 2\nENDFN\n", 3},
        {with_list(K(FUNC_DECISION_IF, {}, {a()}), cases(1)), "IF a\n   x = 1\nENDFN\n", 3},
    };
  }
};

// Each group of cases has its own test, so a failure names the group and the kind in the message
// narrows it down to the case.
TEST_F(PrinterTest, ConstantsAndDistributions) { check(constant_and_distribution_cases()); }
TEST_F(PrinterTest, ControlKindsAndVariables) { check(control_and_variable_cases()); }
TEST_F(PrinterTest, ArithmeticComparisonsAndTrigonometry) { check(arithmetic_cases()); }
TEST_F(PrinterTest, BitsTablesAndDensities) { check(bit_and_table_cases()); }
TEST_F(PrinterTest, PairsAggregatesAndUnknownKinds) { check(pair_and_aggregate_cases()); }
TEST_F(PrinterTest, MatrixAndStructuredKinds) { check(matrix_and_structured_cases()); }
TEST_F(PrinterTest, RegionKinds) { check(region_cases()); }
TEST_F(PrinterTest, BlockKinds) { check(block_cases()); }

// Fails when a kind exists without a golden case. It only collects which kinds occur and compares
// no text, since the tests above do that. A new case function has to be added both here and as a
// test of its own.
TEST_F(PrinterTest, EveryKindHasGoldenText) {
  std::set<int> kinds;
  // Each list is copied into cases because the elements of an initializer list are const, while
  // func_free() needs a node it can change.
  for (auto cases : {constant_and_distribution_cases(), control_and_variable_cases(),
                     arithmetic_cases(), bit_and_table_cases(), pair_and_aggregate_cases(),
                     matrix_and_structured_cases(), region_cases(), block_cases()}) {
    for (Golden& g : cases) {
      kinds.insert(g.f.kind);
      func_free(&g.f);
    }
  }
  // Runs from 0 to FUNC_KIND_COUNT - 1, so the kind -4, which a case puts into the set, is never
  // asked for. The name in the message tells which kind lacks a case.
  for (int k = 0; k < FUNC_KIND_COUNT; ++k) EXPECT_TRUE(kinds.count(k)) << func_kind_name(k);
}

TEST_F(PrinterTest, NullNodeAndMissingOperands) {
  EXPECT_EQ(capture([&](FILE* out) { func_print(reg, out, nullptr, 0, nullptr, 0); }),
            "FUNCTION: unknown\n");
  // Operands a malformed node lacks are written as unknown, never read past its arrays.
  Tree t{K(FUNC_IF_THEN_ELSE, {}, {a()})};
  // The text for a missing operand ends its own line and the IF then ends the line once more,
  // hence the empty line after each unknown.
  EXPECT_EQ(print(t.f), "IF a\nTHEN FUNCTION: unknown\n\nELSE FUNCTION: unknown\n\n");
  Tree pause{K(FUNC_PAUSE)};
  // A missing coefficient reads as 0, so the number is printed as (0). That differs from a stored
  // -1, which leaves the parentheses out.
  EXPECT_EQ(print(pause.f), "PAUSE (0) \n");
}

TEST_F(PrinterTest, VariableReferences) {
  // One reference with the text expected from each of the two functions. The two texts are the
  // same except in the two rows for M with code("M").
  struct Ref {
    int code, element, index_var;
    const char* value;   // func_format_variable
    const char* target;  // func_print_variable
  };
  const int i = code("i");
  // The low codes stand for built-in names, and some have a source twin one higher: 0 is Location
  // and 1 is SOURCE Location, 12 is ag and 13 is SOURCE ag. Code 9 uses the element as an index
  // into the locals, so 0 and 1 give n and xTMP, while 7 lies past the two that are passed and
  // gives an empty text. Codes that name nothing, such as -5 or the one 40 above F, give an empty
  // text too.
  const Ref refs[] = {
      {code("T"), 2, 0, "T[2]", "T[2]"},
      {code("T"), 0, 0, "T", "T"},
      {code("T"), 0, i, "T[i]", "T[i]"},
      {code("x"), 3, 0, "x", "x"},
      {code("L"), 0, 0, "L[0]", "L[0]"},
      {code("L"), 0, i, "L[i]", "L[i]"},
      {code("$M$2"), 0, 0, "M[2]", "M[2]"},
      // The first entry of a layer group takes an index part only as a target.
      {code("M"), 0, 0, "M", "M[0]"},
      {code("M"), 0, i, "M", "M[i]"},
      {-code("L"), 1, 0, "SOURCE L[1]", "SOURCE L[1]"},
      {-code("F"), 0, 0, "SOURCE F", "SOURCE F"},
      {0, 0, 0, "Location", "Location"},
      {1, 0, 0, "SOURCE Location", "SOURCE Location"},
      {2, 0, 0, "Location", "Location"},
      {3, 0, 0, "Index", "Index"},
      {6, 0, 0, "Time", "Time"},
      {8, 0, 0, "EndTime", "EndTime"},
      {9, 0, 0, "n", "n"},
      {9, 1, 0, "xTMP", "xTMP"},
      {9, 7, 0, "", ""},
      {10, 0, 0, "ev", "ev"},
      {11, 0, 0, "cl", "cl"},
      {12, 0, 0, "ag", "ag"},
      {13, 0, 0, "SOURCE ag", "SOURCE ag"},
      {14, 0, 0, "out", "out"},
      {12, 5, 0, "", ""},
      {code("F") + 40, 0, 0, "", ""},
      {-5, 0, 0, "", ""},
  };
  for (const Ref& r : refs) {
    // Filled in advance, so that a row expecting an empty text fails if the function leaves the
    // buffer as it was.
    char buf[FUNC_VARIABLE_TEXT_SIZE] = "stale";
    func_format_variable(reg, buf, sizeof buf, r.code, r.element, r.index_var, 0, locals, 2);
    EXPECT_STREQ(buf, r.value) << r.code << "," << r.element;
    EXPECT_EQ(capture([&](FILE* out) {
                func_print_variable(reg, out, r.code, r.element, r.index_var, 0, locals, 2);
              }),
              r.target)
        << r.code << "," << r.element;
  }
  // A buffer too small keeps a cut, terminated text.
  char small[4];
  // Code 1 prints as SOURCE Location. Four bytes hold three of its letters and the terminator,
  // which leaves "SOU".
  func_format_variable(reg, small, sizeof small, 1, 0, 0, 0, locals, 2);
  EXPECT_STREQ(small, "SOU");
}

// Neighbouring bits are joined by a dash, even if there are just two, and separate runs are split
// by semicolons. 11 = 1 + 2 + 8 has bits 0, 1 and 3 and gives 0-1;3, while 10 = 2 + 8 has no
// neighbours and gives 1;3. The masks with bit 31 set check that a run reaching the top bit is
// still closed and printed, and an empty mask prints nothing.
TEST(PrinterBitRanges, Runs) {
  struct Case {
    uint32_t mask;
    const char* text;
  } cases[] = {{0, ""},
               {11, "0-1;3"},
               {0x80000001u, "0;31"},
               {0xffffffffu, "0-31"},
               {0x80000000u, "31"},
               {10, "1;3"},
               {0x0000ff00u, "8-15"}};
  for (const Case& c : cases)
    EXPECT_EQ(printer_test::capture([&](FILE* out) { func_print_bit_ranges(out, c.mask); }), c.text)
        << c.mask;
}

TEST(PrinterNeedsBlock, KindsAndNesting) {
  using printer_test::K;
  // Most rows are bare nodes, so the kind alone gives the answer. That answer is not the same as
  // having several lines: CLASSIFY VALUES prints several and still gives 0, while CLASSIFY
  // FUNCTIONS gives 1. The last row checks the search below the node. A SUM of plain operands
  // gives 0, but one with an OVER REGION two levels down gives 1.
  struct Case {
    Func f;
    int expected;
  } cases[] = {
      {K(FUNC_SUM, {}, {K(FUNC_ONE), K(FUNC_ONE)}), 0},
      {K(FUNC_CLASSIFIED_DIST), 1},
      {K(FUNC_DISPLAY), 1},
      {K(FUNC_CLASSIFY_FUNCTIONS), 1},
      {K(FUNC_INTERPOLATE_FUNCTIONS), 1},
      {K(FUNC_LOOKUP_FUNCTIONS), 1},
      {K(FUNC_OUTPUT_RECORD), 1},
      {K(FUNC_MATRIX_FILL), 1},
      {K(FUNC_MATRIX_MULT), 1},
      {K(FUNC_MATRIX_EQUAL), 0},
      {K(FUNC_CLASSIFY_VALUES), 0},
      {K(FUNC_COMBINE_OVER_REGION), 1},
      {K(FUNC_REGION_WHOLE_MAP), 1},
      {K(FUNC_SUM, {}, {K(FUNC_ONE), K(FUNC_ABS, {}, {K(FUNC_OVER_REGION)})}), 1},
  };
  for (auto& c : cases) {
    EXPECT_EQ(func_needs_block(&c.f), c.expected) << func_kind_name(c.f.kind);
    // Comes after the message above, which still reads the kind from the node.
    func_free(&c.f);
  }
  // A null node counts as needing no block, so a missing operand can be passed without a test
  // beforehand.
  EXPECT_EQ(func_needs_block(nullptr), 0);
}

}  // namespace
