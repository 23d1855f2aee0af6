/*
 * Builds expression trees by hand, without the script parser, and checks what evaluating them as a
 * number or a string returns, stores and reports. The fixture sends the error log to a temporary
 * file that is emptied after each look, so a case can also prove that nothing was reported. The
 * number and string cases sit in tables walked by free functions, which the locale test runs a
 * second time. Global variables reach the evaluator through an installed access function that
 * TearDown takes out again.
 */
#include "scenario/scenario_expr.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "raster/raster_doc.h"
#include "raster/global_var.h"
#include "runtime/error_report.h"
#include "runtime/random.h"
#include "scenario/scenario_command_list.h"
#include "tests/scenario/scenario_test_util.h"

namespace {

using Expr = std::unique_ptr<CScenarioExpr>;

using scenario_test::name;
using scenario_test::num;
using scenario_test::op;

// The same operand goes in as both children, so code that frees a node must notice equal pointers
// or it would delete the operand twice.
CScenarioExpr* unary(int code, CScenarioExpr* a) { return op(code, a, a); }
CScenarioExpr* global(const char* var, CScenarioExpr* index) {
  auto* e = op(SC_OP_GLOBAL, index, nullptr);
  e->m_text = var;
  return e;
}

// Holds bare pointers to variables on the stack of the test that fills it, so the entries are good
// only until that test body returns; TearDown then uninstalls the access that leads here.
GlobalVarMap g_globals;
const GlobalVarMap* test_globals() { return &g_globals; }

class ScenarioExprTest : public testing::Test {
 public:
  void SetUp() override {
    errors_ = std::tmpfile();
    log_init("Marbo", nullptr, errors_);
    g_interactive = 0;
    list_ = CScenarioCommandList(&vars_);
    vars_["empty"] = "";
    vars_["dir"] = "data";
    vars_["n"] = "12";
  }
  void TearDown() override {
    scenario_install_model_access({});
    // The log must let go of the stream before it is closed, or a later message would go to a
    // closed file.
    log_init("Marbo", nullptr, nullptr);
    std::fclose(errors_);
    g_interactive = 1;
  }
  // Swapping in a new temporary file after reading makes each call return just the messages since
  // the last one. log_init has to follow, because the log still holds the closed stream.
  std::string take_errors() {
    std::string out;
    std::fflush(errors_);
    std::rewind(errors_);
    for (int c; (c = std::fgetc(errors_)) != EOF;) out += static_cast<char>(c);
    std::fclose(errors_);
    errors_ = std::tmpfile();
    log_init("Marbo", nullptr, errors_);
    return out;
  }
  // Wraps one log entry. A case that expects several entries in a row writes the inner prefixes
  // into its own text.
  static std::string line(const std::string& text) { return "Marbo Error : " + text + "\n"; }

  StringVarMap vars_;
  CScenarioCommandList list_;
  FILE* errors_ = nullptr;
};

// The loop over the table takes ownership of expr. value is compared even when ok is 0, because a
// failed evaluation still stores a number.
struct NumberCase {
  const char* label;
  CScenarioExpr* expr;
  int ok;
  double value;
  const char* message;  // reported text, or "" for none
};

void check_numbers(ScenarioExprTest* t);
void check_strings(ScenarioExprTest* t);

TEST_F(ScenarioExprTest, Numbers) { check_numbers(this); }
TEST_F(ScenarioExprTest, Strings) { check_strings(this); }

void check_numbers(ScenarioExprTest* t) {
  // Halves round upward: -2.5 gives -2 and 2.5 gives 3. A remainder keeps the sign of the left
  // side, and its divisor is cut to a whole number, so 0.5 becomes 0 and fails. Shift counts wrap
  // at 32: 1 << 33 is 1 << 1 = 2. Text with an exponent or a leading blank is refused, yet the
  // value read is still stored. ABS of non-numeric text is its length. Strings compare by
  // character code, so 'B' (66) comes before 'a' (97).
  const NumberCase cases[] = {
      {"round -2.5", unary(SC_OP_ROUND, num(-2.5)), 1, -2, ""},
      {"round 2.5", unary(SC_OP_ROUND, num(2.5)), 1, 3, ""},
      {"-7 % 2", op(SC_OP_MODULO, num(-7), num(2)), 1, -1, ""},
      {"7 % 0.5", op(SC_OP_MODULO, num(7), num(0.5)), 0, 0, ""},
      {"1 / 0", op(SC_OP_DIVIDE, num(1), num(0)), 0, 0, ""},
      {"8 >> 0", op(SC_OP_SHR, num(8), num(0)), 1, 0, ""},
      {"-8 >> 1", op(SC_OP_SHR, num(-8), num(1)), 1, -4, ""},
      {"1 << 33", op(SC_OP_SHL, num(1), num(33)), 1, 2, ""},
      {"2 ^ 10", op(SC_OP_POWER, num(2), num(10)), 1, 1024, ""},
      {"ceil floor", op(SC_OP_ADD, unary(SC_OP_CEIL, num(1.2)), unary(SC_OP_FLOOR, num(-1.2))), 1,
       0, ""},
      {"and or not", op(SC_OP_OR, op(SC_OP_AND, num(1), num(0.5)), unary(SC_OP_NOT, num(0))), 1, 1,
       ""},
      {"'-.5'", name("-.5"), 1, -0.5, ""},
      {"'+3'", name("+3"), 1, 3, ""},
      {"empty var", name("$empty$"), 1, 0, ""},
      {"var", name("$n$"), 1, 12, ""},
      {"'1e5'", name("1e5"), 0, 100000,
       "ERROR invalid specification - String variable must be numeric: 1e5 (1e5)"},
      {"' 5'", name(" 5"), 0, 5,
       "ERROR invalid specification - String variable must be numeric:  5 ( 5)"},
      {"unknown var", name("$nope$"), 0, 0, "ERROR string variable not found: nope"},
      {"abs of a string", unary(SC_OP_ABS, name("abcd")), 1, 4, ""},
      {"abs", unary(SC_OP_ABS, num(-3)), 1, 3, ""},
      {"2 == '2'", op(SC_OP_EQ, num(2), name("2")), 1, 1, ""},
      {"'abc' < 'abd'", op(SC_OP_LT, name("abc"), name("abd")), 1, 1, ""},
      {"'B' < 'a'", op(SC_OP_LT, name("B"), name("a")), 1, 1, ""},
      {"'b' >= 'a'", op(SC_OP_GE, name("b"), name("a")), 1, 1, ""},
      // The expansion fails once as a number and once as a string; its message is reported
      // both times.
      {"bad comparison", op(SC_OP_EQ, name("$nope$"), num(1)), 0, 0,
       "ERROR string variable not found: nope\nMarbo Error : ERROR string variable not found: "
       "nope\nMarbo Error : ERROR invalid equality test specification"},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.label);
    Expr e(c.expr);
    // No case expects -99, so an evaluation that fails without storing its number is caught.
    double v = -99;
    EXPECT_EQ(e->EvalNumber(&t->list_, &v, 1, 1), c.ok);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(t->take_errors(), *c.message ? ScenarioExprTest::line(c.message) : "");
  }
}

// With both flags 0 the complaint about the format of 1e5 is dropped, but a missing string
// variable is still reported.
TEST_F(ScenarioExprTest, ReportFlagSilencesFormatMessagesOnly) {
  Expr e(name("1e5"));
  double v;
  EXPECT_EQ(e->EvalNumber(&list_, &v, 0, 0), 0);
  EXPECT_EQ(take_errors(), "");
  Expr unknown(name("$nope$"));
  EXPECT_EQ(unknown->EvalNumber(&list_, &v, 0, 0), 0);
  EXPECT_EQ(take_errors(), line("ERROR string variable not found: nope"));
}

void check_strings(ScenarioExprTest* t) {
  struct Case {
    const char* label;
    CScenarioExpr* expr;
    int ok;
    const char* text;
    const char* message;
  };
  // Division cuts at the last separator, but one at the very start stays with the text, so /root
  // is kept whole. % strips a match only from the front, - removes the first match and * joins. A
  // right shift drops characters from the end: abcdef >> 2 is abcd. Numeric strings add as
  // numbers. Fractions print with six decimals, whole numbers with none.
  const Case cases[] = {
      {"path / '/'", op(SC_OP_DIVIDE, name("dir/sub/file.txt"), name("/")), 1, "dir/sub", ""},
      {"'/root' / '/'", op(SC_OP_DIVIDE, name("/root"), name("/")), 1, "/root", ""},
      {"'a.b.c' / '.'", op(SC_OP_DIVIDE, name("a.b.c"), name(".")), 1, "a.b", ""},
      {"empty divisor", op(SC_OP_DIVIDE, name("abc"), name("$empty$")), 1, "abc", ""},
      {"strip prefix", op(SC_OP_MODULO, name("data_run.txt"), name("data_")), 1, "run.txt", ""},
      {"no prefix", op(SC_OP_MODULO, name("x_data"), name("data")), 1, "x_data", ""},
      {"remove first", op(SC_OP_SUBTRACT, name("a-b-a"), name("a")), 1, "-b-a", ""},
      {"join", op(SC_OP_MULTIPLY, name("$dir$/"), name("run")), 1, "data/run", ""},
      {"'abcdef' >> 2", op(SC_OP_SHR, name("abcdef"), num(2)), 1, "abcd", ""},
      {"'abc' << 5", op(SC_OP_SHL, name("abc"), num(5)), 1, "", ""},
      {"'abc' << 0", op(SC_OP_SHL, name("abc"), num(0)), 1, "abc", ""},
      {"'3' + '4'", op(SC_OP_ADD, name("3"), name("4")), 1, "7", ""},
      {"fraction", op(SC_OP_DIVIDE, num(1), num(4)), 1, "0.250000", ""},
      {"number", num(1), 1, "1", ""},
      // Comparisons of strings compute as numbers, 1 or 0.
      {"ge of strings", op(SC_OP_GE, name("b"), name("a b")), 1, "1", ""},
      {"power of strings", op(SC_OP_POWER, name("a"), name("b")), 0, "",
       "Error: exponentiation not supported for strings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Expr e(c.expr);
    std::string s = "junk";
    EXPECT_EQ(e->EvalString(&t->list_, &s, 0), c.ok);
    if (c.ok) {
      EXPECT_EQ(s, c.text);
    }
    EXPECT_EQ(t->take_errors(), *c.message ? ScenarioExprTest::line(c.message) : "");
  }
}

// Only a name that is exactly . or .. becomes an absolute path; ./data comes back as it was.
TEST_F(ScenarioExprTest, DotNamesAreFullPaths) {
  std::string s;
  Expr dot(name("."));
  ASSERT_EQ(dot->EvalString(&list_, &s, 0), 1);
  EXPECT_EQ(s, std::filesystem::current_path().string());
  Expr dotdot(name(".."));
  ASSERT_EQ(dotdot->EvalString(&list_, &s, 0), 1);
  EXPECT_EQ(s, std::filesystem::current_path().parent_path().string());
  Expr sub(name("./data"));
  ASSERT_EQ(sub->EvalString(&list_, &s, 0), 1);
  EXPECT_EQ(s, "./data");
}

TEST_F(ScenarioExprTest, GlobalElementsOfTheLoadedModel) {
  CGlobalVar vec(3, GLOBAL_VAR_GLOBAL, 0, 0, 0);
  for (int i = 0; i < 3; ++i) vec.SetValue(i, 10.0 + i);
  CGlobalVar out(1, GLOBAL_VAR_OUTPUT, 0, 0, 0);
  CGlobalVar one(1, GLOBAL_VAR_GLOBAL, 0, 0, 0);
  one.SetValue(0, 7.5);
  g_globals = {{"vec", &vec}, {"out", &out}, {"one", &one}};
  scenario_install_model_access({.globals = test_globals});
  double v;
  // No current document: no model is loaded. As a string a global element is then its name,
  // and fails.
  Expr none(global("vec", num(1)));
  EXPECT_EQ(none->EvalNumber(&list_, &v, 1, 1), 0);
  std::string s;
  EXPECT_EQ(none->EvalString(&list_, &s, 0), 0);
  EXPECT_EQ(s, "vec");

  // From here on there is a current document, so the checks that need none must stay above this
  // line.
  CRasterDoc doc;
  ASSERT_EQ(doc.InitNewImage("map"), 1);
  struct Case {
    const char* label;
    CScenarioExpr* expr;
    double value;
    const char* message;
  };
  // Each evaluation returns 1 even where it reports an error; the number is then 0 and the message
  // is the only sign of trouble. Indices start at 0, so 3 is the first one past the end of vec.
  const Case cases[] = {
      {"vec[1]", global("vec", num(1)), 11, ""},
      {"vec[3]", global("vec", num(3)), 0,
       "ERROR out of bound index to vector/array global variable/constant: vec[3]."},
      {"vec", global("vec", nullptr), 0,
       "ERROR need to access vector/array global variable/constant with index: vec."},
      {"out", global("out", nullptr), 0,
       "ERROR cannot access global output variable as a number: out."},
      {"unknown", global("zz", nullptr), 0, ""},
      {"single-valued by name", name("one"), 7.5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Expr e(c.expr);
    v = -1;
    EXPECT_EQ(e->EvalNumber(&list_, &v, 0, 1), 1);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(take_errors(), *c.message ? line(c.message) : "");
  }
  Expr e(global("vec", num(2)));
  EXPECT_EQ(e->EvalString(&list_, &s, 0), 1);
  EXPECT_EQ(s, "12");
}

TEST_F(ScenarioExprTest, UniformDrawsFromTheProgramGenerator) {
  // Seeding twice with the same value makes u the very draw the node will take, so the result is
  // 10 + (20 - 10) * u. Another draw before the evaluation would break the match.
  random_set_seed(5);
  const double u = random_uniform();
  random_set_seed(5);
  Expr e(op(SC_OP_UNIFORM, num(10), num(20)));
  double v;
  ASSERT_EQ(e->EvalNumber(&list_, &v, 1, 0), 1);
  EXPECT_DOUBLE_EQ(v, 10 + 10 * u);
}

TEST_F(ScenarioExprTest, DeletingAUnaryNodeFreesItsOperandOnce) {
  auto* shared = num(3);
  CScenarioExpr* e = unary(SC_OP_NOT, shared);
  EXPECT_EQ(e->IsComplete(), 1);
  // Both pointers have to be cleared, or deleting the node afterwards could reach the freed
  // operand again.
  e->DeleteChildren();
  EXPECT_EQ(e->m_pLeft, nullptr);
  EXPECT_EQ(e->m_pRight, nullptr);
  delete e;  // ASan checks the operand went once
  Expr incomplete(op(SC_OP_ADD, name(""), num(1)));
  EXPECT_EQ(incomplete->IsComplete(), 0);
}

TEST_F(ScenarioExprTest, DecimalCommaLocaleChangesNothing) {
  const char* locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", nullptr};
  const char* set = nullptr;
  // setlocale returns null for a locale that is not installed, so the loop stops at the first one
  // that takes effect.
  for (const char** l = locales; *l && !set; ++l) set = std::setlocale(LC_ALL, *l);
  if (!set) GTEST_SKIP() << "no decimal-comma locale installed";
  check_numbers(this);
  check_strings(this);
  // The locale belongs to the whole process, so it is put back for later tests. The checks above
  // use EXPECT, which does not return early, so a failure still reaches this line.
  std::setlocale(LC_ALL, "C");
}

}  // namespace
