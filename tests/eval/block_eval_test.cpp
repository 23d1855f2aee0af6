// The block path of fn_assign_all against the per-cell path: random expression trees over
// layers of every cell type (NaN, infinities, values no cell type holds), stored into targets
// of every cell type, compared value by value (bits, a quiet NaN matching any quiet NaN), with
// the random generator's state after each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "eval/block_eval.h"
#include "eval/cell_loops.h"
#include "eval/vector_math.h"
#include "eval/evaluator.h"
#include "eval/region_walk.h"
#include "eval_context.h"
#include "kind_fixture.h"
#include "expr/printer.h"
#include "runtime/random.h"

namespace {

constexpr int kRows = 23;
constexpr int kCols = 29;  // 667 cells: two whole blocks and a part

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kSignalling = std::numeric_limits<double>::signaling_NaN();

// Values that stress conversions and comparisons; v * 1 quiets the signalling NaN.
const double kValues[] = {0.0,   -0.0,  1.0,    -1.0,   0.5,       -2.5,  3.0,          7.0,  50.0,
                          127.0, 128.0, -129.0, 40000., 1e10,      -3e9,  2147483647.5, kNaN, kInf,
                          -kInf, 1e300, 90.0,   0.999,  1.0000001, 255.0, kSignalling};

class BlockTrees {
 public:
  BlockTrees(uint32_t seed, std::vector<int32_t> layers, std::vector<int32_t> scalars)
      : rng_(seed), layers_(std::move(layers)), scalars_(std::move(scalars)) {}

  // A tree of at most depth levels; random_ok lets UNIFORM and a kind without a block
  // routine appear.
  void make(Func* n, int depth, bool random_ok) {
    func_init(n);
    if (depth <= 0 || pick(4) == 0) return leaf(n, random_ok);
    static constexpr FuncKind kInner[] = {FUNC_ROUND,
                                          FUNC_FLOOR,
                                          FUNC_CEILING,
                                          FUNC_ABS,
                                          FUNC_EXP,
                                          FUNC_LOG,
                                          FUNC_POWER,
                                          FUNC_RESPONSE,
                                          FUNC_STEP,
                                          FUNC_STEP2,
                                          FUNC_STEP3,
                                          FUNC_MODULO,
                                          FUNC_CLAMP,
                                          FUNC_SIN,
                                          FUNC_COS,
                                          FUNC_TAN,
                                          FUNC_ARCSIN,
                                          FUNC_ARCCOS,
                                          FUNC_ARCTAN,
                                          FUNC_ARCTAN2,
                                          FUNC_IF_THEN_ELSE,
                                          FUNC_IF_THEN_ELSE,
                                          FUNC_CLASSIFY_FUNCTIONS,
                                          FUNC_INTERPOLATE_FUNCTIONS,
                                          FUNC_LOOKUP_FUNCTIONS,
                                          FUNC_BIVARIATE_DIVIDE,
                                          FUNC_BIVARIATE_MIN,
                                          FUNC_BIVARIATE_MAX,
                                          FUNC_SUM,
                                          FUNC_PRODUCT,
                                          FUNC_DIVIDE,
                                          FUNC_GEOMETRIC_MEAN,
                                          FUNC_MEAN,
                                          FUNC_MIN,
                                          FUNC_MAX,
                                          FUNC_RELATION};
    const FuncKind kind = kInner[pick(sizeof kInner / sizeof kInner[0])];
    int subs = 1 + pick(3);
    if (kind == FUNC_IF_THEN_ELSE) subs = 3;
    if (kind == FUNC_RESPONSE) subs = pick(2) ? 4 : 1;
    if (kind == FUNC_CLAMP && pick(2)) subs = 3;
    if (kind == FUNC_LOOKUP_FUNCTIONS || kind == FUNC_CLASSIFY_FUNCTIONS ||
        kind == FUNC_INTERPOLATE_FUNCTIONS)
      subs = 2 + pick(3);
    const int coefs = kind == FUNC_LOOKUP_FUNCTIONS ? subs : (kind == FUNC_RELATION ? subs : 4);
    ASSERT_EQ(func_create(n, kind, coefs, subs), 1);
    n->form = static_cast<int16_t>(pick(3) == 0 ? 1 : 0);
    for (int32_t i = 0; i < n->coef_count; ++i) n->coefs[i] = value();
    if (kind == FUNC_LOOKUP_FUNCTIONS) sorted_keys(n, 1);
    if (kind == FUNC_RELATION)
      for (int32_t i = 0; i < n->coef_count; ++i) n->coefs[i] = 1 + pick(7);
    if (kind == FUNC_CLASSIFY_FUNCTIONS || kind == FUNC_INTERPOLATE_FUNCTIONS ||
        kind == FUNC_LOOKUP_FUNCTIONS)
      refer(n);
    for (int32_t i = 0; i < n->sub_count; ++i) make(&n->subs[i], depth - 1, random_ok);
    n->multiplier = multiplier();
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  double value() { return kValues[pick(sizeof kValues / sizeof kValues[0])]; }
  double multiplier() {
    static constexpr double kMultipliers[] = {1.0, 1.0, 1.0, -1.0, 0.5, 3.0, 0.0};
    return kMultipliers[pick(7)];
  }
  // A variable reference: a layer (sometimes as SOURCE), a global or a system variable.
  void refer(Func* n) {
    const int k = pick(10);
    if (k < 6) {
      n->first_var = layers_[pick(static_cast<int>(layers_.size()))];
      if (k == 0) n->first_var = -n->first_var;
    } else {
      n->first_var = scalars_[pick(static_cast<int>(scalars_.size()))];
    }
    n->first_elem = 0;
  }
  void refer_second(Func* n) {
    Func other;
    func_init(&other);
    refer(&other);
    n->second_var = other.first_var;
    n->second_elem = 0;
  }
  // Ascending finite keys at every step-th coefficient from 0.
  void sorted_keys(Func* n, int step) {
    std::vector<double> keys;
    for (int32_t i = 0; i < n->coef_count; i += step) keys.push_back(pick(200) - 50.0);
    std::sort(keys.begin(), keys.end());
    for (int32_t i = 0, j = 0; i < n->coef_count; i += step) n->coefs[i] = keys[j++];
  }

  void leaf(Func* n, bool random_ok) {
    const int k = pick(random_ok ? 12 : 10);
    switch (k) {
      case 0:
        ASSERT_EQ(func_create(n, FUNC_CONSTANT, 1, 0), 1);
        n->coefs[0] = value();
        break;
      case 1: ASSERT_EQ(func_create(n, pick(2) ? FUNC_ZERO : FUNC_ONE, 0, 0), 1); break;
      case 2:
      case 3:
        ASSERT_EQ(func_create(n, FUNC_VARIABLE, 0, 0), 1);
        refer(n);
        break;
      case 4: {
        static constexpr FuncKind kReads[] = {FUNC_LINEAR, FUNC_SIN, FUNC_STEP,
                                              FUNC_MODULO, FUNC_EXP, FUNC_ABS};
        ASSERT_EQ(func_create(n, kReads[pick(6)], 4, 0), 1);
        for (int32_t i = 0; i < n->coef_count; ++i) n->coefs[i] = value();
        refer(n);
        break;
      }
      case 5:
      case 6: {
        static constexpr FuncKind kPairs[] = {FUNC_BIVARIATE_ADD, FUNC_BIVARIATE_MULT,
                                              FUNC_BIVARIATE_MIN, FUNC_BIVARIATE_DIVIDE,
                                              FUNC_ARCTAN2,       FUNC_FLOOR};
        ASSERT_EQ(func_create(n, kPairs[pick(6)], 0, 0), 1);
        n->form = static_cast<int16_t>(pick(2));
        refer(n);
        refer_second(n);
        break;
      }
      case 7: {
        ASSERT_EQ(func_create(n, FUNC_CLASSIFY_VALUES, 6, 0), 1);
        for (int32_t i = 0; i < n->coef_count; ++i) n->coefs[i] = value();
        refer(n);
        break;
      }
      case 8: {
        ASSERT_EQ(func_create(n, FUNC_LOOKUP_VALUES, 8, 0), 1);
        for (int32_t i = 0; i < n->coef_count; ++i) n->coefs[i] = value();
        sorted_keys(n, 2);
        refer(n);
        break;
      }
      case 9: {
        ASSERT_EQ(func_create(n, FUNC_INTERPOLATE_VALUES, 5, 0), 1);
        for (int32_t i = 0; i < n->coef_count; ++i) n->coefs[i] = value();
        n->second_elem = pick(3);  // the class width
        refer(n);
        break;
      }
      case 10:
        ASSERT_EQ(func_create(n, FUNC_UNIFORM, 2, 0), 1);
        n->coefs[0] = 0.0;
        n->coefs[1] = 10.0;
        break;
      default:  // a kind without a block routine
        ASSERT_EQ(func_create(n, FUNC_NORMAL_PDF, 2, 0), 1);
        n->coefs[0] = 1.0;
        n->coefs[1] = 2.0;
        refer(n);
        break;
    }
    n->multiplier = multiplier();
  }

  std::mt19937 rng_;
  std::vector<int32_t> layers_;
  std::vector<int32_t> scalars_;
};

// Operand layers of every cell type, a two-valued float64 layer, two globals; every layer is
// also a target.
class BlockPathTest : public ::testing::Test {
 protected:
  static constexpr int kTypes = 5;
  EvalFixture fx{kRows, kCols};
  std::vector<std::vector<uint8_t>> initial;

  void SetUp() override {
    fx.global("G", {2.5});
    fx.global("H", {-7.0});
    for (int t = RASTER_INT8; t <= RASTER_FLOAT64; ++t)
      fx.layer(("L" + std::to_string(t)).c_str(), t);
    fx.layer("P", RASTER_FLOAT64, 2);
    fx.build();
    fx.source = 37;
    std::mt19937 rng(7);
    for (int j = 0; j <= kTypes; ++j) {
      const int64_t values = fx.cell_count() * (j == kTypes ? 2 : 1);
      for (int64_t i = 0; i < values; ++i) {
        const int r = static_cast<int>(rng() % 16);
        double v = r < 10 ? static_cast<double>(static_cast<int>(rng() % 301) - 100)
                          : kValues[rng() % (sizeof kValues / sizeof kValues[0])];
        if (r == 15) v = static_cast<double>(rng() % 1000) / 8.0 - 60.0;
        fx.set_cell(j, i, v);
      }
    }
    for (int j = 0; j <= kTypes; ++j) initial.push_back(bytes(j));
  }

  int32_t layer(int j) const { return fx.layer_code(j); }
  std::vector<uint8_t> bytes(int j) const {
    const auto* p = static_cast<const uint8_t*>(fx.frame->slots[layer(j)]);
    const RegistryEntry& e = fx.registry->entries[fx.registry->layerStart + j];
    return {p, p + cell_type_size(e.cellType) * fx.cell_count() * e.numChannels};
  }
  void restore() {
    for (int j = 0; j <= kTypes; ++j)
      std::memcpy(fx.frame->slots[layer(j)], initial[j].data(), initial[j].size());
  }

  // The quiet bit of a stored float32 or float64 NaN.
  static bool quiet(const uint8_t* value, size_t size) {
    if (size == 4) {
      uint32_t bits;
      std::memcpy(&bits, value, 4);
      return (bits >> 22) & 1;
    }
    uint64_t bits;
    std::memcpy(&bits, value, 8);
    return (bits >> 51) & 1;
  }

  // The first value at which two contents of layer j differ, -1 when none. Bits are
  // compared, except that a quiet NaN matches any quiet NaN: which of two NaNs an operation
  // passes on is the compiler's choice of operand order, in either path.
  int64_t first_difference(const std::vector<uint8_t>& x, const std::vector<uint8_t>& y,
                           int j) const {
    const int32_t type = fx.registry->entries[fx.registry->layerStart + j].cellType;
    const size_t size = cell_type_size(type);
    for (size_t at = 0; at < x.size(); at += size) {
      if (std::memcmp(&x[at], &y[at], size) == 0) continue;
      if (type == RASTER_FLOAT32 || type == RASTER_FLOAT64) {
        const double u = cell_read(x.data(), type, at / size);
        const double v = cell_read(y.data(), type, at / size);
        if (std::isnan(u) && std::isnan(v) && quiet(&x[at], size) == quiet(&y[at], size)) continue;
      }
      return static_cast<int64_t>(at / size);
    }
    return -1;
  }

  // Runs the list by one path from the initial layers; the target's bytes and the next draws.
  struct Outcome {
    std::vector<uint8_t> target;
    double draws[3];
  };
  Outcome run(AssignmentList* list, int target, bool blocks) {
    restore();
    random_set_seed(4242);
    const bool was = fn_block_path_enable(blocks);
    fn_assign_all(fx.cx, list, 1);
    fn_block_path_enable(was);
    Outcome o{bytes(target), {}};
    for (double& d : o.draws) d = random_uniform();
    return o;
  }
};

TEST_F(BlockPathTest, RandomTreesStoreWhatThePerCellPathStores) {
  std::vector<int32_t> layers;
  for (int j = 0; j <= kTypes; ++j) layers.push_back(layer(j));
  BlockTrees trees(20261217, layers,
                   {fx.global_code(0), fx.global_code(1), VAR_CODE_LOCATION,
                    VAR_CODE_SOURCE_LOCATION, VAR_CODE_INDEX, VAR_CODE_RUN, VAR_CODE_TIME});
  int blocked = 0;
  constexpr int kTrees = 600;
  for (int t = 0; t < kTrees; ++t) {
    AssignmentList list{};
    ASSERT_EQ(assign_list_alloc(&list, 1), 1);
    trees.make(&list.expressions[0], 1 + t % 5, t % 6 == 5);
    const int target = t % (kTypes + 1);
    list.target_vars[0] = layer(target);
    // The two-valued layer takes either value; the others their one.
    list.target_elems[0] = target == kTypes ? t % 2 : 0;
    list.target_strides[0] = target == kTypes ? 2 : 1;
    if (fn_block_applies(fx.cx, &list.expressions[0], list.target_vars[0], list.target_elems[0],
                         list.target_strides[0]))
      ++blocked;
    const Outcome cell = run(&list, target, false);
    const Outcome block = run(&list, target, true);
    const int64_t at = first_difference(cell.target, block.target, target);
    ASSERT_EQ(at, -1) << "tree " << t << " into layer " << target << " differs at value " << at
                      << ": " << text_of(fx.registry, &list.expressions[0]);
    ASSERT_EQ(0, std::memcmp(cell.draws, block.draws, sizeof cell.draws)) << "tree " << t;
    // The baseline instruction set: the same bits in both paths (the library functions of
    // its FMA-free kind may differ from the FMA kind's by an ulp, in both alike).
    const VmLevel level = vm_use_level(VM_SSE2);
    const Outcome base_cell = run(&list, target, false);
    const Outcome base = run(&list, target, true);
    vm_use_level(level);
    ASSERT_EQ(-1, first_difference(base_cell.target, base.target, target))
        << "tree " << t << " by the baseline: " << text_of(fx.registry, &list.expressions[0]);
    assign_list_free(&list);
  }
  // Most trees are random-free and read their layers at the cell: the block path must have
  // been taken for them.
  EXPECT_GT(blocked, kTrees / 2);
}

// The branch that the per-cell path does not take divides by zero without a warning.
// Trees of the kinds that integer lanes take (IF, the comparisons and steps, ABS, MIN, MAX,
// sums, products, AND, OR, LINEAR) over the integer layers, with whole coefficients near the
// ends of the cell types' ranges and a few that are not whole (or -0.0, or NaN), into targets
// of every cell type: the same bits as cell by cell, on 16- and on 32-bit lanes, by either
// instruction set; the layers hold their types' extremes.
TEST_F(BlockPathTest, IntegerTreesStoreWhatThePerCellPathStores) {
  static const double kCoefs[] = {0,      1,      -1,    2,     3,       50,           51.5,
                                  127,    128,    -128,  -129,  255,     32767,        32768,
                                  -32768, -32769, 65535, 40000, 1 << 20, 2147483647.0, -0.0,
                                  0.5,    kNaN,   -kInf, kInf};
  static constexpr double kMultipliers[] = {1, 1, 1, 1, -1, 2, 0, -0.0, 0.5};
  std::mt19937 rng(20261218);
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  auto coef = [&] { return pick(3) ? kCoefs[pick(20)] : kCoefs[pick(25)]; };
  // The integer layers 0 .. 2 (int8, int16, int32).
  auto refer_int = [&](Func* n, bool second) {
    const int32_t code = layer(pick(2) ? pick(2) : 2);
    if (second) n->second_var = code;
    else n->first_var = code;
  };
  std::function<void(Func*, int)> make = [&](Func* n, int depth) {
    func_init(n);
    const int k = depth <= 0 ? pick(5) : pick(11);
    switch (k) {
      case 0:
        ASSERT_EQ(func_create(n, FUNC_CONSTANT, 1, 0), 1);
        n->coefs[0] = coef();
        break;
      case 1:
        ASSERT_EQ(func_create(n, FUNC_VARIABLE, 0, 0), 1);
        refer_int(n, false);
        break;
      case 2:
        ASSERT_EQ(func_create(n, FUNC_LINEAR, pick(3) ? 2 : 1, 0), 1);
        for (int32_t i = 0; i < n->coef_count; ++i) n->coefs[i] = coef();
        refer_int(n, false);
        break;
      case 3: {
        static constexpr FuncKind kPairs[] = {FUNC_BIVARIATE_ADD, FUNC_BIVARIATE_MULT,
                                              FUNC_BIVARIATE_MIN, FUNC_BIVARIATE_MAX};
        ASSERT_EQ(func_create(n, kPairs[pick(4)], 0, 0), 1);
        n->form = static_cast<int16_t>(pick(3) == 0 ? 1 : 0);
        refer_int(n, false);
        refer_int(n, true);
        break;
      }
      case 4: {
        static constexpr FuncKind kSteps[] = {FUNC_STEP, FUNC_STEP2, FUNC_STEP3, FUNC_ABS};
        ASSERT_EQ(func_create(n, kSteps[pick(4)], 4, 0), 1);
        for (int32_t i = 0; i < n->coef_count; ++i) n->coefs[i] = coef();
        refer_int(n, false);
        break;
      }
      case 5:
      case 6:
      case 7: {
        ASSERT_EQ(func_create(n, FUNC_IF_THEN_ELSE, 0, 3), 1);
        for (int i = 0; i < 3; ++i) make(&n->subs[i], depth - 1);
        break;
      }
      case 8:
      case 9: {
        const int subs = 2 + pick(2);
        ASSERT_EQ(func_create(n, FUNC_RELATION, subs - 1, subs), 1);
        for (int32_t i = 0; i < n->coef_count; ++i) n->coefs[i] = 1 + pick(7);
        for (int i = 0; i < subs; ++i) make(&n->subs[i], depth - 1);
        break;
      }
      default: {
        static constexpr FuncKind kOver[] = {FUNC_STEP, FUNC_STEP3, FUNC_ABS, FUNC_BIVARIATE_MIN,
                                             FUNC_BIVARIATE_MAX};
        const FuncKind kind = kOver[pick(5)];
        const int subs = kind == FUNC_BIVARIATE_MIN || kind == FUNC_BIVARIATE_MAX ? 2 : 1;
        ASSERT_EQ(func_create(n, kind, 4, subs), 1);
        for (int32_t i = 0; i < n->coef_count; ++i) n->coefs[i] = coef();
        for (int i = 0; i < subs; ++i) make(&n->subs[i], depth - 1);
        break;
      }
    }
    n->multiplier = pick(2) ? 1.0 : kMultipliers[pick(9)];
  };
  // The types' extremes in the integer layers.
  const double ends[3][2] = {{-128, 127}, {-32768, 32767}, {-2147483648.0, 2147483647.0}};
  for (int j = 0; j < 3; ++j)
    for (int64_t i = 0; i < 40; ++i) fx.set_cell(j, i * 13, ends[j][i % 2]);
  for (int j = 0; j < 3; ++j) initial[j] = bytes(j);
  int lanes[33] = {};
  constexpr int kTrees = 1500;
  for (int t = 0; t < kTrees; ++t) {
    AssignmentList list{};
    ASSERT_EQ(assign_list_alloc(&list, 1), 1);
    make(&list.expressions[0], 1 + t % 3);
    const int target = t % kTypes;
    list.target_vars[0] = layer(target);
    const int width = fn_block_lanes(fx.cx, &list.expressions[0], layer(target), 0, 1);
    ++lanes[width];
    const Outcome cell = run(&list, target, false);
    for (VmLevel level : {vm_best_level(), VM_SSE2}) {
      const VmLevel was = vm_use_level(level);
      const Outcome block = run(&list, target, true);
      vm_use_level(was);
      ASSERT_EQ(-1, first_difference(cell.target, block.target, target))
          << "tree " << t << " into layer " << target << " on " << width << "-bit lanes, level "
          << level << ": " << text_of(fx.registry, &list.expressions[0]);
    }
    assign_list_free(&list);
  }
  // Both widths serve, and many trees take the lanes.
  EXPECT_GT(lanes[16], kTrees / 10);
  EXPECT_GT(lanes[32], kTrees / 10);
  EXPECT_GT(lanes[16] + lanes[32], kTrees / 4);
}

TEST_F(BlockPathTest, WarnsOfDivisionByZeroOnlyWhereThePerCellPathDivides) {
  if (!fn_once_armed(FN_ONCE_DIVIDE)) GTEST_SKIP() << "the warning was logged before";
  const int i16 = 1;
  for (int64_t c = 0; c < fx.cell_count(); ++c) fx.set_cell(i16, c, c % 3 == 0 ? 0.0 : c);
  AssignmentList list{};
  ASSERT_EQ(assign_list_alloc(&list, 1), 1);
  Func* e = &list.expressions[0];
  build(e, FUNC_IF_THEN_ELSE, {}, 3);
  variable(&e->subs[0], layer(i16));
  build(&e->subs[1], FUNC_BIVARIATE_DIVIDE, {}, 2);
  constant(&e->subs[1].subs[0], 1.0);
  variable(&e->subs[1].subs[1], layer(i16));
  constant(&e->subs[2], -1.0);
  list.target_vars[0] = layer(4);
  ASSERT_TRUE(fn_block_applies(fx.cx, e, layer(4), 0, 1));
  fn_assign_all(fx.cx, &list, 1);
  EXPECT_TRUE(fn_once_armed(FN_ONCE_DIVIDE));
  EXPECT_EQ(-1.0, fx.cell(4, 0));
  EXPECT_EQ(0.5, fx.cell(4, 2));

  // Taken at every cell, the division meets the zeros.
  func_free(e);
  build(e, FUNC_BIVARIATE_DIVIDE, {}, 2);
  constant(&e->subs[0], 1.0);
  variable(&e->subs[1], layer(i16));
  fn_assign_all(fx.cx, &list, 1);
  EXPECT_FALSE(fn_once_armed(FN_ONCE_DIVIDE));
  assign_list_free(&list);
}

// Sums and products of integer layers (straight from the cells into integer targets where
// both are 8- or 16-bit) and stores of values with a known bound (no range check): the same
// bits as the per-cell path, where results wrap, reach 2^31 or are NaN, and where the target
// is an operand.
TEST_F(BlockPathTest, PairsAndBoundedValuesStoreWhatThePerCellPathStores) {
  const int i8 = 0, i16 = 1, i32 = 2;
  // The extremes of each integer type at the first cells.
  const double lows[] = {-128, -32768, -2147483648.0}, highs[] = {127, 32767, 2147483647.0};
  for (int j = i8; j <= i32; ++j) {
    fx.set_cell(j, 0, lows[j]);
    fx.set_cell(j, 1, highs[j]);
    fx.set_cell(j, 2, lows[j]);
    fx.set_cell(j, 3, -1);
    initial[j] = bytes(j);
  }
  // The list's one expression into layer target: taken by blocks, storing the same bits.
  auto same_stores = [this](AssignmentList* list, int target) {
    Func* e = &list->expressions[0];
    list->target_vars[0] = layer(target);
    ASSERT_TRUE(fn_block_applies(fx.cx, e, layer(target), 0, 1)) << text_of(fx.registry, e);
    const Outcome cell = run(list, target, false);
    const Outcome block = run(list, target, true);
    EXPECT_EQ(-1, first_difference(cell.target, block.target, target))
        << text_of(fx.registry, e) << " into layer " << target;
  };
  struct Pair {
    FuncKind kind;
    int x, y, target;
    double multiplier;
  };
  const Pair pairs[] = {
      {FUNC_BIVARIATE_ADD, i8, i8, i8, 1},     {FUNC_BIVARIATE_ADD, i16, i16, i16, 1},
      {FUNC_BIVARIATE_ADD, i8, i16, i32, 1},   {FUNC_BIVARIATE_ADD, i16, i8, i8, 1},
      {FUNC_BIVARIATE_ADD, i16, i8, i16, 1},   {FUNC_BIVARIATE_ADD, i8, i16, i16, 1},
      {FUNC_BIVARIATE_ADD, i32, i32, i32, 1},  {FUNC_BIVARIATE_ADD, i16, i16, i16, 0.5},
      {FUNC_BIVARIATE_MULT, i16, i16, i16, 1}, {FUNC_BIVARIATE_MULT, i16, i16, i32, 1},
      {FUNC_BIVARIATE_MULT, i8, i16, i8, 1},   {FUNC_BIVARIATE_MULT, i16, i16, i16, 1},
      {FUNC_BIVARIATE_MULT, i32, i16, i32, 1}, {FUNC_BIVARIATE_MULT, i16, i16, i32, -3},
  };
  for (const Pair& c : pairs) {
    AssignmentList list{};
    ASSERT_EQ(assign_list_alloc(&list, 1), 1);
    Func* e = build(&list.expressions[0], c.kind);
    refer(e, layer(c.x));
    refer_second(e, layer(c.y));
    e->multiplier = c.multiplier;
    same_stores(&list, c.target);
    assign_list_free(&list);
  }

  // LINEAR and IF of int16 cells near the 32-bit bound and past it, and with a NaN branch.
  const double nan = kNaN;
  struct Bounded {
    double scale, offset, other;  // IF(L16, scale * L16 + offset, other) when other is set
    bool conditional;
  };
  const Bounded bounded[] = {
      {3, 1, 0, false},      {32767, 0, 0, false},
      {65536, 0, 0, false},  {65537, -5, 0, false},
      {1e10, 0, 0, false},   {-2, 0.5, 0, true},
      {2, 0, nan, true},     {65536, 0, 0, true},
      {0.5, 32768, 7, true}, {1, 2147483648.0, 0, false},
  };
  for (const Bounded& c : bounded) {
    AssignmentList list{};
    ASSERT_EQ(assign_list_alloc(&list, 1), 1);
    Func* e = &list.expressions[0];
    Func* linear = e;
    if (c.conditional) {
      build(e, FUNC_IF_THEN_ELSE, {}, 3);
      variable(&e->subs[0], layer(i16));
      linear = &e->subs[1];
      constant(&e->subs[2], c.other);
    }
    build(linear, FUNC_LINEAR, {c.scale, c.offset});
    refer(linear, layer(i16));
    for (int target : {i16, i32}) same_stores(&list, target);
    assign_list_free(&list);
  }

  // STEP takes one of its two values: its bound follows from them, NaN and values past 2^31
  // among them.
  const double steps[][2] = {{0, 1},    {-7, 3e9},           {kNaN, 1},
                             {1, kNaN}, {-2147483648.0, 5}, {1e300, 0}};
  for (const auto& c : steps) {
    AssignmentList list{};
    ASSERT_EQ(assign_list_alloc(&list, 1), 1);
    Func* e = build(&list.expressions[0], FUNC_STEP, {c[0], c[1], 0.5});
    refer(e, layer(i16));
    for (double m : {1.0, 3.0}) {
      e->multiplier = m;
      for (int target : {i8, i16, i32}) same_stores(&list, target);
    }
    assign_list_free(&list);
  }

  // An IF whose first branch has no known bound (a STEP to NaN) has none either, whatever the
  // other branch's.
  {
    AssignmentList list{};
    ASSERT_EQ(assign_list_alloc(&list, 1), 1);
    Func* e = build(&list.expressions[0], FUNC_IF_THEN_ELSE, {}, 3);
    variable(&e->subs[0], layer(i16));
    refer(build(&e->subs[1], FUNC_STEP, {kNaN, 1, 0.5}), layer(i16));
    constant(&e->subs[2], 7);
    for (int target : {i8, i16, i32}) same_stores(&list, target);
    assign_list_free(&list);
  }
}

// The straight loops from integer cells to integer cells (sums, products and LINEAR with whole
// coefficients, also into an operand's own cells), beside the coefficients they leave to the
// general fill, store what the per-cell path stores, in the AVX2 and the baseline variant.
TEST_F(BlockPathTest, StraightLoopsStoreWhatThePerCellPathStoresInEitherVariant) {
  const int i8 = 0, i16 = 1, i32 = 2;
  const double lows[] = {-128, -32768}, highs[] = {127, 32767};
  for (int j = i8; j <= i16; ++j) {
    fx.set_cell(j, 0, lows[j]);
    fx.set_cell(j, 1, highs[j]);
    initial[j] = bytes(j);
  }
  struct Case {
    FuncKind kind;
    std::vector<double> coefs;  // LINEAR's
    int x, y, target;
  };
  const Case cases[] = {
      {FUNC_LINEAR, {3, 2}, i8, -1, i16},
      {FUNC_LINEAR, {3, 2}, i8, -1, i8},
      {FUNC_LINEAR, {-32768, 1073741823}, i16, -1, i32},  // the extremes of the straight loop
      {FUNC_LINEAR, {32768, -1073741823}, i16, -1, i16},
      {FUNC_LINEAR, {32769, 0}, i16, -1, i32},  // the general fill from here on
      {FUNC_LINEAR, {2, 1073741824}, i8, -1, i32},
      {FUNC_LINEAR, {2.5, 1}, i16, -1, i16},
      {FUNC_LINEAR, {7, 0.5}, i8, -1, i16},
      {FUNC_LINEAR, {kNaN, 1}, i8, -1, i16},
      {FUNC_LINEAR, {-5}, i16, -1, i16},        // no offset
      {FUNC_LINEAR, {-1, -0.0}, i16, -1, i16},  // into its own cells
      {FUNC_LINEAR, {4, -3}, i8, -1, i8},
      {FUNC_BIVARIATE_ADD, {}, i16, i16, i16},  // both operands the target
      {FUNC_BIVARIATE_ADD, {}, i8, i16, i16},   // the second one the target
      {FUNC_BIVARIATE_MULT, {}, i8, i8, i8},
      {FUNC_BIVARIATE_MULT, {}, i16, i8, i32},
  };
  for (const Case& c : cases) {
    AssignmentList list{};
    ASSERT_EQ(assign_list_alloc(&list, 1), 1);
    Func* e = &list.expressions[0];
    ASSERT_EQ(func_create(e, c.kind, static_cast<int>(c.coefs.size()), 0), 1);
    for (size_t i = 0; i < c.coefs.size(); ++i) e->coefs[i] = c.coefs[i];
    refer(e, layer(c.x));
    if (c.y >= 0) refer_second(e, layer(c.y));
    list.target_vars[0] = layer(c.target);
    ASSERT_TRUE(fn_block_applies(fx.cx, e, layer(c.target), 0, 1)) << text_of(fx.registry, e);
    const Outcome cell = run(&list, c.target, false);
    for (bool avx2 : {true, false}) {
      const VmLevel was = vm_use_level(avx2 ? vm_best_level() : VM_SSE2);
      const Outcome block = run(&list, c.target, true);
      vm_use_level(was);
      EXPECT_EQ(-1, first_difference(cell.target, block.target, c.target))
          << text_of(fx.registry, e) << " into layer " << c.target << (avx2 ? ", AVX2" : "");
    }
    assign_list_free(&list);
  }
}

// One UNIFORM drawn at every cell is drawn by blocks, cell after cell: the same values and
// the same generator state after; a second draw, or one that some cells skip, goes cell by
// cell.
TEST_F(BlockPathTest, OneDrawAtEveryCellIsDrawnByBlocks) {
  const int i16 = 1;
  struct Case {
    const char* what;
    std::function<void(Func*)> make;
    bool blocked;
  };
  auto relation = [](Func* n, int operands, int code) {
    build(n, FUNC_RELATION, {static_cast<double>(code), static_cast<double>(code)}, operands);
  };
  const Case cases[] = {
      {"UNIFORM(-3, 7)", [](Func* n) { uniform(n, -3, 7); }, true},
      {"2 x UNIFORM(0, 1)", [](Func* n) { uniform(n, 0, 1)->multiplier = 2; }, true},
      {"UNIFORM < L16 / 100",
       [&](Func* n) {
         relation(n, 2, 3);
         uniform(&n->subs[0], 0, 1);
         build(&n->subs[1], FUNC_LINEAR, {0.01, 0});
         refer(&n->subs[1], layer(i16));
       },
       true},
      {"L16 > UNIFORM(-50, 50)",
       [&](Func* n) {
         relation(n, 2, 5);
         variable(&n->subs[0], layer(i16));
         uniform(&n->subs[1], -50, 50);
       },
       true},
      {"a relation of three, the draw last (not every cell draws)",
       [&](Func* n) {
         relation(n, 3, 3);
         variable(&n->subs[0], layer(i16));
         constant(&n->subs[1], 0);
         uniform(&n->subs[2], 0, 1);
       },
       false},
      {"two draws",
       [&](Func* n) {
         relation(n, 2, 3);
         uniform(&n->subs[0], 0, 1);
         uniform(&n->subs[1], 0, 1);
       },
       false},
      {"a draw in a branch",
       [&](Func* n) {
         build(n, FUNC_IF_THEN_ELSE, {}, 3);
         variable(&n->subs[0], layer(i16));
         uniform(&n->subs[1], 0, 10);
         constant(&n->subs[2], -1);
       },
       false},
      {"a draw in a sum",
       [&](Func* n) {
         build(n, FUNC_SUM, {}, 2);
         variable(&n->subs[0], layer(i16));
         uniform(&n->subs[1], 0, 10);
       },
       false},
  };
  for (const Case& c : cases) {
    for (int target : {0, 3, 4}) {
      AssignmentList list{};
      ASSERT_EQ(assign_list_alloc(&list, 1), 1);
      Func* e = &list.expressions[0];
      c.make(e);
      list.target_vars[0] = layer(target);
      EXPECT_EQ(c.blocked, fn_block_applies(fx.cx, e, layer(target), 0, 1)) << c.what;
      const Outcome cell = run(&list, target, false);
      const Outcome block = run(&list, target, true);
      EXPECT_EQ(-1, first_difference(cell.target, block.target, target))
          << c.what << " into layer " << target;
      EXPECT_EQ(0, std::memcmp(cell.draws, block.draws, sizeof cell.draws)) << c.what;
      assign_list_free(&list);
    }
  }
}

// What the block path refuses, and what it takes although the target is read.
TEST_F(BlockPathTest, TakesOnlyExpressionsWhoseCellsDoNotDependOnOneAnother) {
  struct Case {
    const char* what;
    int32_t read_code;  // the VARIABLE read, as a code
    int32_t read_element;
    int32_t read_stride;
    int target;
    int32_t target_element;
    int32_t target_stride;
    bool blocked;
  };
  const int32_t f64 = layer(4), pair = layer(kTypes);
  const Case cases[] = {
      {"another layer", layer(1), 0, 1, 4, 0, 1, true},
      {"the target at its own cell", f64, 0, 1, 4, 0, 1, true},
      {"the target at the SOURCE cell", -f64, 0, 1, 4, 0, 1, false},
      {"the other value of a two-valued target", pair, 1, 2, kTypes, 0, 2, false},
      {"a two-valued target at its own value", pair, 1, 2, kTypes, 1, 2, true},
      {"the location", VAR_CODE_LOCATION, 0, 1, 4, 0, 1, true},
      {"a global", fx.global_code(1), 0, 1, 4, 0, 1, true},
      {"a slot without data", VAR_CODE_EVENT_VARS, 0, 1, 4, 0, 1, false},
  };
  for (const Case& c : cases) {
    AssignmentList list{};
    ASSERT_EQ(assign_list_alloc(&list, 1), 1);
    Func* e = &list.expressions[0];
    ASSERT_EQ(func_create(e, FUNC_LINEAR, 2, 0), 1);
    e->coefs[0] = 3.0;
    e->coefs[1] = 1.0;
    e->first_var = c.read_code;
    e->first_elem = c.read_element;
    e->stride = c.read_stride;
    list.target_vars[0] = layer(c.target);
    list.target_elems[0] = c.target_element;
    list.target_strides[0] = c.target_stride;
    EXPECT_EQ(c.blocked,
              fn_block_applies(fx.cx, e, layer(c.target), c.target_element, c.target_stride))
        << c.what;
    EXPECT_EQ(run(&list, c.target, false).target, run(&list, c.target, true).target) << c.what;
    assign_list_free(&list);
  }

  // A random draw or an index variable anywhere sends the whole expression cell by cell.
  Tree tree;
  build(tree.get(), FUNC_SUM, {}, 2);
  variable(&tree->subs[0], layer(1));
  uniform(&tree->subs[1], 0, 1);
  EXPECT_FALSE(fn_block_applies(fx.cx, tree.get(), layer(4), 0, 1));
  func_free(&tree->subs[1]);
  variable(&tree->subs[1], fx.global_code(0));
  EXPECT_TRUE(fn_block_applies(fx.cx, tree.get(), layer(4), 0, 1));
  tree->subs[1].second_var = VAR_CODE_INDEX;
  EXPECT_FALSE(fn_block_applies(fx.cx, tree.get(), layer(4), 0, 1));

  // Warnings of two once-flags could be logged in another order than cell by cell.
  func_free(&tree->subs[1]);
  build(&tree->subs[1], FUNC_MODULO, {3, 1});
  refer(&tree->subs[1], layer(1));
  EXPECT_TRUE(fn_block_applies(fx.cx, tree.get(), layer(4), 0, 1));
  func_free(&tree->subs[0]);
  build(&tree->subs[0], FUNC_BIVARIATE_DIVIDE);
  refer(&tree->subs[0], layer(1));
  refer_second(&tree->subs[0], layer(2));
  EXPECT_FALSE(fn_block_applies(fx.cx, tree.get(), layer(4), 0, 1));
}

// Regions with a condition, listed and counted with the condition evaluated by blocks and
// cell by cell: the same locations in the same order, and the same draws after.
TEST_F(BlockPathTest, RegionListsByBlocksMatchTheCellByCellWalk) {
  std::vector<int32_t> layers;
  for (int j = 0; j <= kTypes; ++j) layers.push_back(layer(j));
  BlockTrees trees(20261218, layers,
                   {fx.global_code(0), fx.global_code(1), VAR_CODE_LOCATION,
                    VAR_CODE_SOURCE_LOCATION, VAR_CODE_INDEX, VAR_CODE_RUN, VAR_CODE_TIME});
  struct Shape {
    FuncKind kind;
    std::vector<double> bounds;  // of REGION RECT: first row, first column, last row, last column
  };
  const Shape shapes[] = {
      {FUNC_REGION_WHOLE_MAP, {}},
      {FUNC_REGION_RECT, {0, 0, kRows - 1, kCols - 1}},
      {FUNC_REGION_RECT, {3, 2, 17, 27}},       // rows of part blocks
      {FUNC_REGION_RECT, {-5, -9, 100, 300}},   // beyond every edge
      {FUNC_REGION_RECT, {0, kCols - 1, kRows - 1, kCols - 1}},  // the last column
      {FUNC_REGION_RECT, {kRows - 1, 0, kRows - 1, kCols - 1}},  // the last row
      {FUNC_REGION_RECT, {5, 9, 4, 3}},         // empty
  };
  constexpr int kShapes = sizeof shapes / sizeof shapes[0];
  struct Listed {
    int32_t count;
    std::vector<int32_t> listed, capped, grown;
    double draws[2];
    bool operator==(const Listed& o) const {
      return count == o.count && listed == o.listed && capped == o.capped && grown == o.grown &&
             std::memcmp(draws, o.draws, sizeof draws) == 0;
    }
  };
  auto walk = [this](Func* region, bool blocks) {
    restore();
    random_set_seed(99);
    const bool was = fn_block_path_enable(blocks);
    Listed l{};
    l.count = fn_evaluate_region(fx.registry, region, fx.frame, nullptr);
    l.listed.assign(static_cast<size_t>(l.count), -1);
    if (l.count > 0) fn_evaluate_region(fx.registry, region, fx.frame, l.listed.data());
    // A room that ends inside a block.
    l.capped.assign(static_cast<size_t>(l.count / 2 + 1), -1);
    l.capped.resize(static_cast<size_t>(fn_list_region(
        fx.registry, region, fx.frame, l.capped.data(), static_cast<int32_t>(l.capped.size()))));
    EvalRegionBuffer buffer;
    random_set_seed(7);
    fn_list_region_into(fx.registry, region, fx.frame, &buffer);
    l.grown.assign(buffer.locations, buffer.locations + buffer.count);
    if (region->kind == FUNC_REGION_WHOLE_MAP) {
      // Marked as cells of a set and read back by position: the listing, from the same draws.
      std::vector<uint64_t> bits(static_cast<size_t>(fn_cell_set_words(fx.cell_count())), ~0ull);
      std::vector<int32_t> before(bits.size());
      EvalCellSet set{bits.data(), before.data(), static_cast<int64_t>(bits.size()), 0};
      random_set_seed(7);
      EXPECT_TRUE(fn_mark_region(fx.registry, region, fx.frame, &set));
      std::vector<int32_t> marked;
      for (int64_t i = 0; i < set.count; ++i) marked.push_back(fn_cell_set_at(set, i));
      EXPECT_EQ(marked, l.grown);
    }
    fn_block_path_enable(was);
    for (double& d : l.draws) d = random_uniform();
    return l;
  };
  // The decisions that are listed in one pass over a layer: STEP of a layer, and a layer
  // related to a constant either way round, over each layer (the two-valued one at either
  // value), each relation code and constants that the cells hold.
  const double kThresholds[] = {0.0, 1.0, 50.0, -100.0, kNaN, 0.5, -2.5, 127.5, 40000.0, kInf, -kInf};
  std::vector<std::vector<double>> steps = {{0, 1, 1},  {1, 0, 1},    {0, 1, 0},   {0, 1, kNaN},
                                            {1, 1, 0},  {0, 0, 0},    {0, 2, 50},  {0, 1, -0.5},
                                            {0, 0.5, 1}, {-1, 0, 200}, {kNaN, 1, 0}};
  int decisions = 0;
  for (int j = 0; j <= kTypes; ++j) {
    for (int element = 0; element < (j == kTypes ? 2 : 1); ++element) {
      auto read = [&](Func* n) {
        n->first_var = layer(j);
        n->first_elem = element;
        n->stride = j == kTypes ? 2 : 1;
      };
      std::vector<std::function<void(Func*)>> conditions;
      for (const auto& c : steps)
        for (double m : {1.0, -1.0}) {
          conditions.push_back([&, c, m](Func* n) {
            build(n, FUNC_STEP, {c[0], c[1], c[2]});
            read(n);
            n->multiplier = m;
          });
        }
      for (int code = 1; code <= 7; ++code)
        for (double threshold : kThresholds)
          for (bool layer_first : {true, false}) {
            conditions.push_back([&, code, threshold, layer_first](Func* n) {
              build(n, FUNC_RELATION, {static_cast<double>(code)}, 2);
              Func* v = &n->subs[layer_first ? 0 : 1];
              build(v, FUNC_VARIABLE);
              read(v);
              constant(&n->subs[layer_first ? 1 : 0], threshold);
            });
          }
      for (const auto& make_condition : conditions) {
        const Shape& shape = shapes[decisions++ % 3];
        Tree region;
        if (shape.bounds.empty()) {
          build(region.get(), shape.kind, {}, 1);
        } else {
          ASSERT_EQ(func_create(region.get(), shape.kind, 4, 1), 1);
          for (int i = 0; i < 4; ++i) region->coefs[i] = shape.bounds[i];
        }
        make_condition(&region->subs[0]);
        EvalContext cx{fx.registry, fx.frame};
        ASSERT_TRUE(fn_block_condition_applies(cx, &region->subs[0]));
        ASSERT_TRUE(walk(region.get(), false) == walk(region.get(), true))
            << "decision " << decisions - 1 << " on layer " << j << ": "
            << text_of(fx.registry, &region->subs[0]);
      }
    }
  }

  int blocked = 0;
  constexpr int kTrees = 420;
  for (int t = 0; t < kTrees; ++t) {
    const Shape& shape = shapes[t % kShapes];
    Tree region;
    build(region.get(), shape.kind, {}, 1);
    if (!shape.bounds.empty()) {
      func_free(region.get());
      ASSERT_EQ(func_create(region.get(), shape.kind, 4, 1), 1);
      for (int i = 0; i < 4; ++i) region->coefs[i] = shape.bounds[i];
    }
    trees.make(&region->subs[0], 1 + t % 4, t % 7 == 6);
    EvalContext cx{fx.registry, fx.frame};
    if (fn_block_condition_applies(cx, &region->subs[0])) ++blocked;
    const Listed cell = walk(region.get(), false);
    const Listed block = walk(region.get(), true);
    ASSERT_TRUE(cell == block) << "tree " << t << " over shape " << t % kShapes << ": "
                               << text_of(fx.registry, &region->subs[0]) << " lists "
                               << cell.count << " cell by cell, " << block.count << " by blocks";
  }
  EXPECT_GT(blocked, kTrees / 2);
}

}  // namespace

namespace {

// The marks of "fuel >= c" (STEP of a layer, as the parser leaves a comparison) over a map of
// more cells than one pass of the whole-map mark takes at once, with a part word at the end,
// by a plain loop over the cells.
template <class T>
void expect_whole_map_marks_of_plain_loop(int32_t type) {
  constexpr int kCols = 1000, kRows = 1100;  // 1.1e6 cells: two passes, the last word part
  constexpr int64_t kCells = int64_t{kCols} * kRows;
  std::vector<T> fuel(static_cast<size_t>(kCells));
  std::mt19937 gen(5);
  for (T& f : fuel) f = static_cast<T>(static_cast<int>(gen() % 7) - 3);
  Registry* reg = registry_create(kCols, kRows, 0, 0, 0, 0, 0, 0, 0);
  registry_register_variable(&reg, "fuel", REG_VAR_LAYER, 0, 1, 0, 0, 0);
  registry_register_data(reg, fuel.data(), "fuel", kRows, kCols, type, nullptr);
  VariableFrame* frame = registry_make_frame(reg);
  int32_t location = 0;
  frame->slots[VAR_CODE_LOCATION] = &location;
  const int64_t words = fn_cell_set_words(kCells);
  for (double c : {1.0, -1.5, 4.0, -4.0, 300.0}) {  // the last one holds nowhere
    SCOPED_TRACE(c);
    Func region;
    func_init(&region);
    func_create(&region, FUNC_REGION_WHOLE_MAP, 0, 1);
    Func* decision = &region.subs[0];
    func_create(decision, FUNC_STEP, 3, 0);  // 0 below c, 1 from c on
    decision->coefs[0] = 0;
    decision->coefs[1] = 1;
    decision->coefs[2] = c;
    decision->first_var = reg->firstLayerCode;
    std::vector<uint64_t> want(static_cast<size_t>(words)), bits(want.size(), ~0ull);
    std::vector<int32_t> want_before(want.size()), before(want.size(), -1);
    int64_t count = 0;
    for (int64_t i = 0; i < kCells; ++i) {
      if (i % 64 == 0) want_before[static_cast<size_t>(i / 64)] = static_cast<int32_t>(count);
      if (static_cast<double>(fuel[static_cast<size_t>(i)]) >= c) {
        want[static_cast<size_t>(i / 64)] |= uint64_t{1} << (i % 64);
        ++count;
      }
    }
    for (bool blocks : {true, false}) {
      SCOPED_TRACE(blocks);
      const bool was = fn_block_path_enable(blocks);
      std::fill(bits.begin(), bits.end(), ~0ull);
      std::fill(before.begin(), before.end(), -1);
      EvalCellSet set{bits.data(), before.data(), words, 0};
      EXPECT_TRUE(fn_mark_region(reg, &region, frame, &set));
      fn_block_path_enable(was);
      EXPECT_EQ(set.count, count);
      EXPECT_TRUE(bits == want);
      EXPECT_TRUE(before == want_before);
    }
    func_free(&region);
  }
  registry_free_frame(reg, frame);
  registry_free(reg);
}

}  // namespace

TEST(BlockMarks, WholeMapMarksOfALayerDecisionMatchThePlainLoop) {
  {
    SCOPED_TRACE("int8");
    expect_whole_map_marks_of_plain_loop<int8_t>(RASTER_INT8);
  }
  {
    SCOPED_TRACE("int16");
    expect_whole_map_marks_of_plain_loop<int16_t>(RASTER_INT16);
  }
  {
    SCOPED_TRACE("float32");
    expect_whole_map_marks_of_plain_loop<float>(RASTER_FLOAT32);
  }
}
