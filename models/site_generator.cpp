// Site-specific generators: spread from start cells, and the older serpentine scan.

#include "models/site_generator.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "eval/contagion.h"
#include "eval/evaluator.h"
#include "models/location_slots.h"
#include "models/neutral_generator.h"
#include "runtime/error_report.h"
#include "runtime/frame.h"
#include "runtime/random.h"

namespace {

int first_above(const double* cum, int n, double u) {
  const double draw = u * cum[n - 1];
  for (int i = 0; i < n; ++i)
    if (cum[i] > draw) return i;
  return 0;
}

bool spatial_mode(const CellExpression* ce, int contagionMode) {
  return contagionMode != 0 && ce->main.kind == FUNC_CLASSIFIED_DIST;
}

// The double the type variable names, or null when it is no double of the frame.
double* type_variable(const CellExpression* ce) {
  const int code = ce->main.first_var;
  const VariableFrame* frame = ce->frame;
  const Registry* reg = ce->registry;
  const bool ok = frame && reg && code >= VAR_CODE_LOCALS && code < reg->firstLayerCode &&
                  frame_has_code(frame, code) && frame->slots[code] && ce->main.first_elem >= 0;
  return ok ? frame_double_slot(frame, code) + ce->main.first_elem : nullptr;
}

// The type variable of a spatial generation, or null after the message.
double* checked_type_variable(const CellExpression* ce) {
  double* type = type_variable(ce);
  if (!type)
    report_error("Site generator: the type variable is not a local or global variable", nullptr);
  return type;
}

// The working vectors of the spatial modes; false after the message of the one that failed.
struct Rows {
  std::vector<double> row1, row2, r_prob;
  bool Allocate(int n) {
    static const char* const kMessages[3] = {"Allocation of contagion matrix row 1 failed.",
                                             "Allocation of contagion matrix row 2 failed.",
                                             "Allocation of r_prob failed."};
    std::vector<double>* v[3] = {&row1, &row2, &r_prob};
    for (int i = 0; i < 3; ++i) {
      try {
        if (n <= 0 || n > kMaxSpatialTypes) throw std::bad_alloc();
        v[i]->assign(static_cast<size_t>(n), 0.0);
      } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        std::perror(kMessages[i]);
        return false;
      }
    }
    return true;
  }
};

// The main node as CLASSIFY FUNCTIONS for the lifetime of the object.
class AsClassifyFunctions {
 public:
  explicit AsClassifyFunctions(Func* node) : node_(node) { node_->kind = FUNC_CLASSIFY_FUNCTIONS; }
  ~AsClassifyFunctions() { node_->kind = FUNC_CLASSIFIED_DIST; }
  AsClassifyFunctions(const AsClassifyFunctions&) = delete;
  AsClassifyFunctions& operator=(const AsClassifyFunctions&) = delete;

 private:
  Func* node_;
};

int clamp_type(double v, int minimum, int n) {
  const double hi = static_cast<double>(minimum) + n - 1;
  if (!(v >= minimum)) return minimum;  // NaN too
  if (v > hi) return minimum + n - 1;
  return static_cast<int>(v);
}

// Every cell in row-major order: the preliminary list, the main value (truncated, plus offset,
// clamped to the type range), the consequent list.
int generate_aspatial(int columns, int rows, int n, int minimum, int offset, CellExpression* ce,
                      CellWriter writer) {
  int32_t location = 0;
  LocationSlots slots(ce->frame, &location);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c, ++location) {
      if (ce->preliminary.count > 0)
        fn_assign_at(&ce->preliminary, location, ce->registry, ce->frame);
      const double v = std::trunc(fn_evaluate(ce->registry, &ce->main, ce->frame)) + offset;
      writer(r, c, clamp_type(v, minimum, n));
      if (ce->consequent.count > 0)
        fn_assign_at(&ce->consequent, location, ce->registry, ce->frame);
    }
  }
  return 1;
}

int type_of(int value, int minimum, int n) {
  const int t = value - minimum;
  return t >= 0 && t < n ? t : 0;
}

void make_cumulative(double* v, int n) {
  for (int i = 1; i < n; ++i) v[i] += v[i - 1];
}

// The relative probabilities of the n types at a location, normalised to sum 1: the type
// variable (typeVar) set to each type value in turn, each value weighted by the main node's
// coefficient of its type. 1, or 0 when they sum to 0 (logged; r_prob is left as evaluated).
int compute_prob(int location, int n, int minimum, double* typeVar, double* r_prob,
                 CellExpression* ce) {
  if (ce->preliminary.count > 0) fn_assign_at(&ce->preliminary, location, ce->registry, ce->frame);
  const int weights = ce->main.coefs ? std::abs(ce->main.coef_count) : 0;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    *typeVar = static_cast<double>(minimum) + i;
    double p = fn_evaluate(ce->registry, &ce->main, ce->frame);
    if (i < weights) p *= ce->main.coefs[i];
    r_prob[i] = p;
    sum += p;
  }
  if (sum == 0.0) {
    log_text("fm_compute_prob ERROR: relative probabilities sum to 0!\n");
    return 0;
  }
  if (sum != 1.0) {
    const double scale = 1.0 / sum;
    for (int i = 0; i < n; ++i) r_prob[i] *= scale;
  }
  return 1;
}

// The type index for a cell with k recorded neighbour types: the summed contagion rows of the
// neighbours whose type has a positive probability here, else r_prob (made cumulative in
// place). acc and work are n-value rows. 0 when no type exceeds the draw.
int choose_type(int n, int k, const int* types, double* r_prob, int contagionMode,
                const double* contagion, double* acc, double* work) {
  int contributing = 0;
  if (contagionMode != 0 && k > 0) {
    for (int i = 0; i < n; ++i) acc[i] = 0.0;
    for (int j = 0; j < k; ++j) {
      if (!(r_prob[types[j]] > 0.0)) continue;
      contagion_row(contagionMode, r_prob, types[j], work, contagion, n);
      for (int i = 0; i < n; ++i) acc[i] += work[i];
      ++contributing;
    }
  }
  double* cum = contributing > 0 ? acc : r_prob;
  make_cumulative(cum, n);
  return first_above(cum, n, random_uniform());
}

// The type index drawn from the contagion row of type a (when a has a positive probability
// here) or from r_prob.
int choose_from_one(int n, int a, double* r_prob, int contagionMode, const double* contagion,
                    double* row) {
  double* cum = r_prob;
  if (contagionMode != 0 && r_prob[a] > 0.0) {
    contagion_row(contagionMode, r_prob, a, row, contagion, n);
    cum = row;
  }
  make_cumulative(cum, n);
  return first_above(cum, n, random_uniform());
}

// The type index drawn from the mean of the contagion rows of types a and b.
int choose_from_two(int n, int a, int b, double* r_prob, int contagionMode, const double* contagion,
                    double* row1, double* row2) {
  if (contagionMode == 0) return choose_from_one(n, a, r_prob, 0, contagion, row1);
  if (!(r_prob[a] > 0.0)) return choose_from_one(n, b, r_prob, contagionMode, contagion, row1);
  if (!(r_prob[b] > 0.0)) return choose_from_one(n, a, r_prob, contagionMode, contagion, row1);
  contagion_row(contagionMode, r_prob, a, row1, contagion, n);
  contagion_row(contagionMode, r_prob, b, row2, contagion, n);
  make_cumulative(row1, n);
  make_cumulative(row2, n);
  const double draw = random_uniform() * (row1[n - 1] + row2[n - 1]) / 2.0;
  for (int i = 0; i < n; ++i)
    if ((row1[i] + row2[i]) / 2.0 > draw) return i;
  return 0;
}

}  // namespace

int fm_generate_spread(int columns, int rows, int n, int minimum, int startPoints,
                       CellExpression* ce, int contagionMode, const double* contagion,
                       CellReader /*reader*/, CellWriter writer) {
  if (!spatial_mode(ce, contagionMode))
    return generate_aspatial(columns, rows, n, minimum, minimum, ce, writer);
  double* typeVar = checked_type_variable(ce);
  if (!typeVar) return 0;
  // Assigned cells are tracked in the frontier's own class array, so that a type range holding
  // -1 cannot make an unassigned cell look assigned.
  if (!nm_frontier_begin(columns, rows)) return 0;
  int32_t location = 0;
  LocationSlots slots(ce->frame, &location);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) writer(r, c, -1);
  Rows v;
  if (!v.Allocate(n)) {
    nm_frontier_end();
    return 0;
  }
  AsClassifyFunctions classify(&ce->main);
  nm_frontier_start(startPoints);
  static const int kSteps[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
  int recorded[4];
  for (int32_t cell = nm_frontier_take(); cell >= 0; cell = nm_frontier_take()) {
    const int row = cell / columns;
    const int col = cell % columns;
    int k = 0;
    for (const auto& step : kSteps) {
      const int r = row + step[0];
      const int c = col + step[1];
      if (r < 0 || r >= rows || c < 0 || c >= columns) continue;
      const int t = nm_frontier_class(r * columns + c);
      if (t >= 0) recorded[k++] = t;
      else nm_add_frontier_cell(row, col, step[0], step[1], 0);
    }
    location = cell;
    compute_prob(location, n, minimum, typeVar, v.r_prob.data(), ce);
    const int type = choose_type(n, k, recorded, v.r_prob.data(), contagionMode, contagion,
                                 v.row1.data(), v.row2.data());
    nm_frontier_assign(cell, type);
    writer(row, col, minimum + type);
    if (ce->consequent.count > 0) fn_assign_at(&ce->consequent, location, ce->registry, ce->frame);
  }
  nm_frontier_end();
  return 1;
}

int fm_generate_scan(int columns, int rows, int n, int minimum, CellExpression* ce,
                     int contagionMode, const double* contagion, CellReader reader,
                     CellWriter writer) {
  if (!spatial_mode(ce, contagionMode))
    return generate_aspatial(columns, rows, n, minimum, 0, ce, writer);
  double* typeVar = checked_type_variable(ce);
  if (!typeVar) return 0;
  int32_t location = 0;
  LocationSlots slots(ce->frame, &location);
  Rows v;
  if (!v.Allocate(n)) return 0;
  AsClassifyFunctions classify(&ce->main);
  double* p = v.r_prob.data();
  double* row1 = v.row1.data();
  double* row2 = v.row2.data();
  auto neighbour = [&](int r, int c) {
    int value = minimum;
    reader(r, c, &value);
    return type_of(value, minimum, n);
  };
  auto put = [&](int r, int c, int type) { writer(r, c, minimum + type); };
  auto at = [&](int r, int c) {
    location = r * columns + c;
    compute_prob(location, n, minimum, typeVar, p, ce);
  };
  if (rows <= 0 || columns <= 0) return 1;

  at(0, 0);
  make_cumulative(p, n);
  put(0, 0, first_above(p, n, random_uniform()));
  for (int c = 1; c < columns; ++c) {
    at(0, c);
    put(0, c, choose_from_one(n, neighbour(0, c - 1), p, contagionMode, contagion, row1));
  }
  for (int r = 1; r < rows; ++r) {
    const bool leftward = r % 2 == 1;
    const int first = leftward ? columns - 1 : 0;
    at(r, first);
    put(r, first, choose_from_one(n, neighbour(r - 1, first), p, contagionMode, contagion, row1));
    if (leftward) {
      for (int c = columns - 2; c >= 0; --c) {
        at(r, c);
        put(r, c,
            choose_from_two(n, neighbour(r - 1, c), neighbour(r, c + 1), p, contagionMode,
                            contagion, row1, row2));
      }
    } else {
      for (int c = 1; c < columns; ++c) {
        at(r, c);
        put(r, c,
            choose_from_two(n, neighbour(r - 1, c), neighbour(r, c - 1), p, contagionMode,
                            contagion, row1, row2));
      }
    }
  }
  return 1;
}
