/*
 * Exercises expression nodes from creation to release. A node is initialised, then created with a
 * kind and two requested counts, from which a rule of that kind fixes how many coefficients and
 * sub-expressions it really gets. The rules are written here as short texts and worked out by two
 * small interpreters, whose results are compared with what func_create allocates. Later tests hang
 * lists, names, shared arrays and further nodes on a node and free it once, relying partly on the
 * sanitizer build to report a leak or double free.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "expr/assign_list.h"
#include "expr/func.h"

namespace {

// The count rules as they read in the table of kinds, one row per kind, interpreted below
// independently of the generated table.
struct KindRow {
  int kind;
  const char* name;
  // Rule for the coefficient count in terms of the request: c is the coefficients asked for and s
  // the sub-expressions.
  const char* coefs;
  const char* subs;
};

// The wording is parsed by the two functions below, so a new rule has to reuse one of these
// phrasings or get a branch there; an unknown phrase falls through to its leading number.
const KindRow kRows[] = {
    {0, "ZERO", "0", "0"},
    {1, "ONE", "0", "0"},
    {2, "CONSTANT", "1", "0"},
    {3, "NORMAL", "2 - s", "s (0 to 2)"},
    {4, "SKEWED NORMAL", "3 if s = 0, else 0", "s"},
    {5, "LOG NORMAL", "2 - s", "s (0 to 2)"},
    {6, "WEIBULL", "2 - s", "s (0 to 2)"},
    {7, "NEGEXP", "1 if s = 0, else 0", "s"},
    {8, "POISSON", "1 if s = 0, else 0", "s"},
    {9, "UNIFORM", "2 - s", "s (0 to 2)"},
    {10, "CLASSIFIED_DIST SIMPLE", "c", "0"},
    {11, "CLASSIFIED_DIST", "c", "c"},
    {12, "IF THEN ELSE", "0", "3"},
    {13, "WAIT UNTIL", "0", "1"},
    {14, "PAUSE", "1", "s"},
    {15, "DEBUG", "0", "s"},
    {16, "ASSERT IN RANGE", "2", "s"},
    {17, "RECOMPUTE", "0", "s"},
    {18, "DISPLAY", "c", "s"},
    {19, "CRITICAL SECTION", "1", "0"},
    {20, "SEED", "0", "s"},
    {21, "VARIABLE", "0", "s"},
    {22, "FUNCTION CALL", "0", "s"},
    {23, "ROUND", "0", "s"},
    {24, "FLOOR", "0", "s"},
    {25, "CEILING", "0", "s"},
    {26, "ABS", "0", "s"},
    {27, "LINEAR", "2 - s", "s (0 to 2)"},
    {28, "EXP", "3 if s = 0, else 0", "s"},
    {29, "LOG", "3 if s = 0, else 0", "s"},
    {30, "POWER", "3 if s = 0, else 0", "s"},
    {31, "RESPONSE", "3 if s < 2, else 0", "s"},
    {32, "STEP", "3", "s"},
    {33, "STEP2", "3", "s"},
    {34, "STEP3", "4", "s"},
    {35, "MODULO", "2 - s", "s (0 to 2)"},
    {36, "CLAMP", "2 if s < 2, else 0", "s"},
    {37, "SIN", "2 - s", "s (0 to 2)"},
    {38, "COS", "2 - s", "s (0 to 2)"},
    {39, "TAN", "2 - s", "s (0 to 2)"},
    {40, "ARCSIN", "2 - s", "s (0 to 2)"},
    {41, "ARCCOS", "2 - s", "s (0 to 2)"},
    {42, "ARCTAN", "2 - s", "s (0 to 2)"},
    {43, "ARCTAN2", "0", "s"},
    {44, "SETAT", "2", "s"},
    {45, "SETAT RANDOM", "3", "s"},
    {46, "SETRANGE", "c", "s"},
    {47, "SELECTAT", "1", "s"},
    {48, "SHIFT RIGHT", "c", "s"},
    {49, "SHIFT LEFT", "c", "s"},
    {50, "BITWISE OR", "c", "s"},
    {51, "BITWISE AND", "c", "s"},
    {52, "BITWISE XOR", "c", "s"},
    {53, "BITWISE NOT", "0", "s"},
    {54, "MAX POSITION", "0", "s"},
    {55, "MIN POSITION", "0", "s"},
    {56, "CLASSIFY VALUES", "c", "0"},
    {57, "CLASSIFY FUNCTIONS", "0", "c"},
    {58, "INTERPOLATE VALUES", "c", "0"},
    {59, "INTERPOLATE FUNCTIONS", "0", "c"},
    {60, "LOOKUP VALUES", "2 * c", "0"},
    {61, "LOOKUP FUNCTIONS", "c", "s"},
    {62, "RESIZE", "c", "s"},
    {63, "NORMAL PDF", "2 if s < 2, else 0", "s"},
    {64, "NORMAL CDF", "2 if s < 2, else 0", "s"},
    {65, "SKEWED NORMAL PDF", "3 if s < 2, else 0", "s"},
    {66, "SKEWED NORMAL CDF", "3 if s < 2, else 0", "s"},
    {67, "LOG NORMAL PDF", "2 if s < 2, else 0", "s"},
    {68, "LOG NORMAL CDF", "2 if s < 2, else 0", "s"},
    {69, "NORMAL TEMPORAL PDF", "2 if s < 2, else 0", "s"},
    {70, "SKEWED NORMAL TEMPORAL PDF", "3 if s < 2, else 0", "s"},
    {71, "LOG NORMAL TEMPORAL PDF", "2 if s < 2, else 0", "s"},
    {72, "UNIFORM TEMPORAL PDF", "2 if s < 2, else 0", "s"},
    {73, "MATRIX FILL", "3", "s + 1"},
    {74, "MATRIX ADD SCALAR", "3", "s + 1"},
    {75, "MATRIX MULT SCALAR", "3", "s + 1"},
    {76, "SUM ELEMENTS", "2", "1"},
    {77, "SUM ROWS COLS", "3", "1"},
    {78, "MATRIX INVERSION", "2", "1"},
    {79, "MATRIX SORT", "2", "s, at least 2"},
    {80, "TRANSPOSE", "2", "1"},
    {81, "TABLE INTERPOLATE", "2", "2"},
    {82, "TABLE LOOKUP", "2", "3"},
    {83, "INITIALIZE", "0", "0"},
    {84, "TERMINATE", "0", "1"},
    {85, "REMOVE ALL", "0", "1"},
    {86, "REMOVE", "0", "2"},
    {87, "SET", "0", "3"},
    {88, "SET VALUE", "0", "4"},
    {89, "SORT", "0", "4"},
    {90, "INSERT", "0", "2"},
    {91, "UNION", "0", "2"},
    {92, "INTERSECTION", "0", "2"},
    {93, "SUBTRACT", "0", "2"},
    {94, "REMOVE HEAD", "0", "1"},
    {95, "REMOVE TAIL", "0", "1"},
    {96, "REMOVE AT INDEX", "0", "2"},
    {97, "INSERT HEAD", "0", "2"},
    {98, "INSERT TAIL", "0", "2"},
    {99, "INSERT BEFORE", "0", "3"},
    {100, "INSERT AFTER", "0", "3"},
    {101, "INSERT BEFORE INDEX", "0", "3"},
    {102, "ADD CHILD", "0", "4"},
    {103, "INSERT LINK", "0", "4"},
    {104, "SIZE", "0", "1"},
    {105, "IS EMPTY", "0", "1"},
    {106, "FIRST", "0", "1"},
    {107, "NEXT", "0", "2"},
    {108, "PREV", "0", "2"},
    {109, "GET", "2", "3"},
    {110, "GET VALUE", "0", "3"},
    {111, "FIND", "0", "3"},
    {112, "FIND NEXT", "0", "4"},
    {113, "CONTAINS", "0", "2"},
    {114, "GET HEAD", "2", "2"},
    {115, "GET TAIL", "2", "2"},
    {116, "TAIL", "0", "1"},
    {117, "GET AT INDEX", "2", "3"},
    {118, "POS AT INDEX", "0", "2"},
    {119, "ADD ROOT", "0", "2"},
    {120, "NUM CHILDREN", "0", "2"},
    {121, "GET CHILD", "2", "4"},
    {122, "CHILD", "0", "3"},
    {123, "LINKED", "0", "4"},
    {124, "OUTPUT RECORD", "c", "s"},
    {125, "DISTANCE", "0", "s"},
    {126, "DIRECTION", "0", "s"},
    {127, "HISTOGRAM", "0", "s"},
    {128, "BIVARIATE ADD", "0", "0"},
    {129, "BIVARIATE MULT", "0", "0"},
    {130, "BIVARIATE DIVIDE", "0", "s"},
    {131, "BIVARIATE MIN", "0", "s"},
    {132, "BIVARIATE MAX", "0", "s"},
    {133, "MATRIX ADD", "2", "1"},
    {134, "MATRIX SUBTRACT", "2", "1"},
    {135, "MPM_MULT", "2", "1"},
    {136, "MATRIX MULT", "3", "1"},
    {137, "MATRIX EQUAL", "2", "0"},
    {138, "CONTAG", "2", "1"},
    {139, "SUM", "0", "s"},
    {140, "PRODUCT", "0", "s"},
    {141, "DIVIDE", "0", "s"},
    {142, "GEOMETRIC MEAN", "0", "s"},
    {143, "MEAN", "0", "s"},
    {144, "MIN", "0", "s"},
    {145, "MAX", "0", "s"},
    {146, "RELATION", "s", "s"},
    {147, "COMBINE OVER REGION", "0", "s"},
    {148, "OVER REGION", "0", "s"},
    {149, "OVER INDEX", "0", "s"},
    {150, "AT LOCATION", "0", "s"},
    {151, "WHILE", "0", "s"},
    {152, "SWITCH", "1", "s"},
    {153, "DECISION IF", "0", "s"},
    {154, "REGION WHOLE MAP", "0", "s"},
    {155, "REGION RECT", "4", "s"},
    {156, "REGION CENTRED", "3", "s"},
    {157, "REGION VECTOR", "3", "s"},
    {158, "REGION COST SURFACE", "3", "s"},
    {159, "REGION LEAST COST PATH", "1", "s"},
    {160, "REGION LEAST COST PATH 2", "1", "s"},
    {161, "REGION LOCATION LIST", "c", "s"},
    {162, "INDEX SEQUENCE", "3", "s"},
    {163, "UNDEFINED", "0", "0"},
};

// Works out the coefficient count from a rule text. The bare letters and "2 * c" are matched
// first, because the later atoi would read them as 0 and 2.
int coefs_by_text(const char* rule, int c, int s) {
  if (std::strcmp(rule, "c") == 0) return c;
  if (std::strcmp(rule, "s") == 0) return s;
  if (std::strcmp(rule, "2 * c") == 0) return 2 * c;
  const int k = std::atoi(rule);
  if (std::strstr(rule, " if s = 0, else 0")) return s == 0 ? k : 0;
  if (std::strstr(rule, " if s < 2, else 0")) return s < 2 ? k : 0;
  // Each sub-expression replaces one coefficient, down to zero: "2 - s" gives 1 for s = 1, and 0
  // for s = 3, where s is capped at 2 first.
  if (std::strstr(rule, " - s")) return k - (s < k ? s : k);
  return k;
}

int subs_by_text(const char* rule, int c, int s) {
  int n = 0;
  if (std::strcmp(rule, "c") == 0) return c;
  if (std::strcmp(rule, "s") == 0) return s;
  if (std::strcmp(rule, "s + 1") == 0) return s + 1;
  // sscanf returns 1 when the text up to the number matches, and it also reads the limit into n:
  // "s (0 to 2)" caps s, so 3 gives 2.
  if (std::sscanf(rule, "s (0 to %d)", &n) == 1) return s < n ? s : n;
  // The minimum works the other way: "s, at least 2" gives 2 for s = 0 and 7 for s = 7.
  if (std::sscanf(rule, "s, at least %d", &n) == 1) return s > n ? s : n;
  return std::atoi(rule);
}

TEST(FuncCreate, CountRulesOfEveryKind) {
  // A kind added without a row here stops the test at once.
  ASSERT_EQ(sizeof(kRows) / sizeof(kRows[0]), static_cast<size_t>(FUNC_KIND_COUNT));
  // Pairs of c and s. They cover s at 0, 1, 2 and above, where the rules switch. Negative requests
  // are absent because the interpreters do not raise them to zero; NamedCases holds one instead.
  const int asked[][2] = {{0, 0}, {1, 0}, {0, 1}, {3, 1}, {2, 2}, {0, 3}, {5, 7}};
  for (const KindRow& row : kRows) {
    EXPECT_STREQ(func_kind_name(row.kind), row.name);
    for (const auto& cs : asked) {
      Func node;
      func_init(&node);
      ASSERT_EQ(func_create(&node, row.kind, cs[0], cs[1]), 1) << row.name;
      const int want_c = coefs_by_text(row.coefs, cs[0], cs[1]);
      const int want_s = subs_by_text(row.subs, cs[0], cs[1]);
      EXPECT_EQ(node.kind, row.kind);
      EXPECT_EQ(node.coef_count, want_c) << row.name << " c=" << cs[0] << " s=" << cs[1];
      EXPECT_EQ(node.sub_count, want_s) << row.name << " c=" << cs[0] << " s=" << cs[1];
      EXPECT_EQ(node.coefs == nullptr, want_c == 0);
      EXPECT_EQ(node.subs == nullptr, want_s == 0);
      for (int i = 0; i < node.coef_count; ++i) EXPECT_EQ(node.coefs[i], 0.0);
      for (int i = 0; i < node.sub_count; ++i) {
        EXPECT_EQ(node.subs[i].kind, FUNC_ZERO);
        EXPECT_EQ(node.subs[i].multiplier, 1.0);
      }
      func_free(&node);
    }
  }
}

// Expected counts are given as numbers, without the interpreters above. NORMAL with 0, 1 gives 2 -
// 1 = 1 coefficient, LOOKUP VALUES with 4 gives 2 * 4 = 8, and negative requests count as zero, so
// NORMAL with -3, -2 gets the same 2 coefficients as with 0, 0.
TEST(FuncCreate, NamedCases) {
  struct Case {
    int kind, c, s, want_c, want_s;
  } cases[] = {
      {FUNC_NORMAL, 0, 1, 1, 1},       {FUNC_NORMAL, 0, 2, 0, 2},
      {FUNC_IF_THEN_ELSE, 4, 0, 0, 3}, {FUNC_IF_THEN_ELSE, 0, 9, 0, 3},
      {FUNC_MATRIX_FILL, 0, 2, 3, 3},  {FUNC_LOOKUP_VALUES, 4, 0, 8, 0},
      {FUNC_MATRIX_SORT, 0, 0, 2, 2},  {FUNC_RELATION, 9, 4, 4, 4},
      {FUNC_NORMAL, -3, -2, 2, 0},
  };
  for (const Case& t : cases) {
    Func node;
    func_init(&node);
    ASSERT_EQ(func_create(&node, t.kind, t.c, t.s), 1);
    EXPECT_EQ(node.coef_count, t.want_c) << func_kind_name(t.kind);
    EXPECT_EQ(node.sub_count, t.want_s) << func_kind_name(t.kind);
    func_free(&node);
  }
}

TEST(FuncCreate, KindOutOfRangeLeavesTheNodeUntouched) {
  // Valid kinds run from 0 to 163, so 164 and -1 are the nearest ones outside.
  for (int kind : {164, -1, 1000, -32768}) {
    Func node;
    func_init(&node);
    // These values differ from what func_init gives, so a reset before the range check would show.
    node.kind = FUNC_SUM;
    node.first_var = 7;
    node.multiplier = 3.0;
    EXPECT_EQ(func_create(&node, kind, 1, 1), -1);
    EXPECT_EQ(node.kind, FUNC_SUM);
    EXPECT_EQ(node.first_var, 7);
    EXPECT_EQ(node.multiplier, 3.0);
  }
}

TEST(FuncFree, LeavesAnInitialisedNodeThatCanBeCreatedAgain) {
  Func node;
  func_init(&node);
  ASSERT_EQ(func_create(&node, FUNC_SUM, 0, 2), 1);
  // A nested node with its own coefficients, so the release has to go down the tree.
  ASSERT_EQ(func_create(&node.subs[1], FUNC_LINEAR, 2, 0), 1);
  node.multiplier = -2.0;
  node.first_var = 16;
  node.stride = 3;
  node.subs[1].coefs[1] = 4.5;
  func_free(&node);
  EXPECT_EQ(node.kind, FUNC_ZERO);
  EXPECT_EQ(node.multiplier, 1.0);
  EXPECT_EQ(node.stride, 1);
  EXPECT_EQ(node.first_var, 0);
  EXPECT_EQ(node.sub_count, 0);
  EXPECT_EQ(node.coef_count, 0);
  EXPECT_EQ(node.subs, nullptr);
  EXPECT_EQ(node.coefs, nullptr);
  // A freed node needs no func_init before it is created again. CONSTANT gets its one coefficient
  // even though 0 were asked for.
  ASSERT_EQ(func_create(&node, FUNC_CONSTANT, 0, 0), 1);
  EXPECT_EQ(node.coef_count, 1);
  func_free(&node);
  func_free(nullptr);
}

// Builds a one-assignment list whose expression is a SUM with a CONSTANT operand.
AssignmentList* small_list(double value) {
  // The list is on the heap and passes to the node whose list field receives it; func_free on that
  // node then releases it.
  AssignmentList* list = assign_list_new();
  EXPECT_EQ(assign_list_alloc(list, 1), 1);
  EXPECT_EQ(func_create(&list->expressions[0], FUNC_SUM, 0, 1), 1);
  EXPECT_EQ(func_create(&list->expressions[0].subs[0], FUNC_CONSTANT, 1, 0), 1);
  list->expressions[0].subs[0].coefs[0] = value;
  return list;
}

// Every side content is freed with the node (leaks show under the sanitizer build).
TEST(FuncFree, FreesBlockListsNamesAndNamedVariables) {
  Func over;
  func_init(&over);
  ASSERT_EQ(func_create(&over, FUNC_OVER_REGION, 0, 1), 1);
  over.list = small_list(1.0);
  // The inner list hangs on a CONSTANT operand inside the outer list, so releasing has to pass
  // from node to list to node and on again.
  over.list->expressions[0].subs[0].list = small_list(2.0);  // a nested block body

  Func decision;
  func_init(&decision);
  ASSERT_EQ(func_create(&decision, FUNC_DECISION_IF, 0, 2), 1);
  decision.list = small_list(3.0);
  decision.subs[1].list = small_list(4.0);

  Func sw;
  func_init(&sw);
  ASSERT_EQ(func_create(&sw, FUNC_SWITCH, 1, 3), 1);
  // For SWITCH the lists sit on the sub-expressions, not on the node itself.
  sw.subs[1].list = small_list(5.0);
  sw.subs[2].list = small_list(6.0);

  Func display;
  func_init(&display);
  ASSERT_EQ(func_create(&display, FUNC_DISPLAY, 2, 2), 1);
  ASSERT_EQ(func_set_names(&display, 2), 1);
  std::strcpy(display.names[1], "cover");
  display.subs[1].kind = FUNC_VARIABLE;
  display.subs[1].form = 2;
  // The named variable is a heap node of its own with a sub-expression, so both its contents and
  // the node have to be released.
  display.subs[1].named_var = func_new();
  ASSERT_EQ(func_create(display.subs[1].named_var, FUNC_VARIABLE, 0, 1), 1);
  // Asking for the cache attaches storage to the sub-expression, one more thing for func_free to
  // release.
  ASSERT_NE(func_cache(&display.subs[0]), nullptr);

  for (Func* node : {&over, &decision, &sw, &display}) {
    func_free(node);
    EXPECT_EQ(node->kind, FUNC_ZERO);
    EXPECT_EQ(node->list, nullptr);
    EXPECT_EQ(node->names, nullptr);
    EXPECT_EQ(node->named_var, nullptr);
  }
}

TEST(FuncFree, OutputRecordSharedArraysAreFreedOnce) {
  Func record;
  func_init(&record);
  ASSERT_EQ(func_create(&record, FUNC_OUTPUT_RECORD, 4, 4), 1);
  record.coefs[2] = 4;
  record.coefs[3] = 5;
  Func* subs = record.subs;
  ASSERT_EQ(func_create(&subs[2], FUNC_SUM, 0, 2), 1);
  ASSERT_EQ(func_create(&subs[2].subs[0], FUNC_CONSTANT, 1, 0), 1);
  subs[3].kind = FUNC_SUM;
  ASSERT_EQ(func_create(&subs[3], FUNC_SUM, 0, 1), 1);  // its own array, given up on sharing
  // Sharing gives up the one-node array that subs[3] owns and points it at the two-node array of
  // subs[2], so its sub_count goes from 1 to 2. From then on two nodes refer to one array, and
  // func_free has to release it once.
  ASSERT_EQ(func_share_previous(&record, 3), 1);
  EXPECT_EQ(subs[3].subs, subs[2].subs);
  EXPECT_EQ(subs[3].sub_count, 2);
  // Index 0 has no previous sub-expression, and 4 is one past the last of four.
  EXPECT_EQ(func_share_previous(&record, 0), -1);
  EXPECT_EQ(func_share_previous(&record, 4), -1);
  func_free(&record);  // a double free or a leak shows under the sanitizer build
  EXPECT_EQ(record.kind, FUNC_ZERO);
}

// Consecutive coefficients alone do not make sub-expressions share: each keeps its own arrays.
TEST(FuncFree, ConsecutiveCoefficientsWithoutSharingFreeEachArray) {
  Func record;
  func_init(&record);
  ASSERT_EQ(func_create(&record, FUNC_OUTPUT_RECORD, 4, 4), 1);
  // The coefficients are 4 and 5 as in the sharing test, but func_share_previous is not called.
  // Sharing cannot be inferred from the coefficients, or the array of subs[3] would be left
  // unreleased.
  record.coefs[2] = 4;
  record.coefs[3] = 5;
  ASSERT_EQ(func_create(&record.subs[2], FUNC_LINEAR, 2, 0), 1);
  ASSERT_EQ(func_create(&record.subs[3], FUNC_LINEAR, 2, 0), 1);
  func_free(&record);
  EXPECT_EQ(record.sub_count, 0);
}

TEST(FuncKinds, RegionAndStructuredRanges) {
  int regions = 0, structured = 0;
  for (int k = 0; k < FUNC_KIND_COUNT; ++k) {
    regions += func_kind_is_region(k);
    structured += func_kind_is_structured(k);
  }
  // Kinds 154 to 161 in kRows: 161 - 154 + 1 = 8.
  EXPECT_EQ(regions, 8);
  // The count equals the length of the run from INITIALIZE at 83 to LINKED at 123: 123 - 83 + 1 =
  // 41.
  EXPECT_EQ(structured, 41);
  EXPECT_TRUE(func_kind_is_region(FUNC_REGION_LOCATION_LIST));
  EXPECT_FALSE(func_kind_is_region(FUNC_INDEX_SEQUENCE));
  // Outside the range the name is an empty string, which can be printed without a check, while the
  // info pointer is null and must be tested before use.
  EXPECT_STREQ(func_kind_name(164), "");
  EXPECT_EQ(func_kind_info(-1), nullptr);
}

}  // namespace
