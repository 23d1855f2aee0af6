// Whole-matrix work: the calls on global vectors and matrices (sums, transpose, sort,
// contagion, population-model product, table interpolation and lookup, histogram), RESIZE,
// DISTANCE and DIRECTION, and the matrix assignment "[=]" with its dimension checks.
#include <cmath>
#include <cstdlib>

#include "expr/assign_list.h"
#include "lang/lse_node_helpers.h"
#include "lang/lse_parse_state.h"

namespace {

constexpr double kPi = 3.1415926535898;

// True for a bare reference, stored as 1 * x + 0, which can be replaced by the variable's own
// fields.
bool is_simple(const Func& f) {
  return f.kind == FUNC_LINEAR && f.sub_count == 0 && f.coef_count >= 2 && f.coefs[0] == 1.0 &&
         f.coefs[1] == 0.0;
}
// Without a registry the count is 0, so entry_of accepts no index.
int defined(const LseParser* lp) { return lp->registry ? lp->registry->numDefinedVars : 0; }

// The registry entry of a code and element before the count of defined variables, or -1.
int entry_of(const LseParser* lp, int code, int element) {
  const int e = registry_index_of_code(lp->registry, code, element);
  return e >= 0 && e < defined(lp) ? e : -1;
}
// The index must come from entry_of or a like check; it is not tested here.
const RegistryEntry& entry(const LseParser* lp, int e) { return lp->registry->entries[e]; }

// A registry variable of code 15 or more: an aspatial global or a layer.
bool is_matrix_code(const LseParser* lp, int code, int element) {
  // Both tests are needed: the code rules out built-in and local variables, and the lookup rules
  // out codes that the registry does not define.
  return code >= VAR_CODE_FIRST_GLOBAL && entry_of(lp, code, element) >= 0;
}

// Values per row of an entry (at least 1) and its value count.
int row_length(const RegistryEntry& r) {
  // For an aspatial variable lowerBound holds the row length. Other kinds count as one value per
  // row, and a bound below 1 is raised to 1 so that it can serve as a divisor.
  const int n = r.varType == REG_VAR_ASPATIAL ? static_cast<int>(r.lowerBound) : 1;
  return n < 1 ? 1 : n;
}

// The shape of one operand or result. The layer flag tells that the rows are channels per cell and
// not rows of a global matrix.
struct Dims {
  int rows, cols;
  bool layer;
};

// Twelve values with a row length of 4 give 3 rows and 4 columns. A row length of 1 gives a column
// vector.
Dims dims_of(const LseParser* lp, int e) {
  const RegistryEntry& r = entry(lp, e);
  const int c = row_length(r);
  return {r.numChannels / c, c, false};
}

// A layer's dimensions are its channels in one column; the node's form marks the layer.
Dims layer_dims(const LseParser* lp, int e, Func* node, int mark) {
  const RegistryEntry& r = entry(lp, e);
  if (r.varType != REG_VAR_LAYER) return dims_of(lp, e);
  // The mark is 1 for the first operand and 2 for the second, so two layers add up to 3 and the
  // node's form tells which operands are layers.
  if (node) node->form = static_cast<int16_t>(node->form + mark);
  // The first member of a group of layers keeps the group's size; a single layer has its
  // channels per cell.
  const int channels = r.subIndex < 0 ? -r.subIndex : r.numChannels < 1 ? 1 : r.numChannels;
  // A group head with subIndex -5 gives 5 rows and 1 column.
  return {channels, 1, true};
}

// The top n operands of the current level.
Func* level_top(LseParser* lp, int n) {
  // Operands were pushed from left to right, so the pointer is to the leftmost of the n. The level
  // must hold at least n.
  return &lp->stack[lp->level_base + lp->level_counts[lp->level] - n];
}
// Used on error paths, so that refused operands do not stay on the level.
void drop_level(LseParser* lp, int n) {
  Func* f = level_top(lp, n);
  for (int i = 0; i < n; ++i) func_free(&f[i]);
  lp->level_counts[lp->level] -= n;
}
// Moves the operands in their order and re-initialises the slots, so that each operand has one
// owner.
void move_from_level(LseParser* lp, Func* out, int first_sub, int n) {
  Func* f = level_top(lp, n);
  for (int i = 0; i < n; ++i) {
    out->subs[first_sub + i] = f[i];
    func_init(&f[i]);
  }
  lp->level_counts[lp->level] -= n;
}

// A variable operand: its reference popped and freed, its fields kept.
struct VarOperand {
  Func fields;
  bool plain;
};
// Plain means no index expression and no second variable. This is worked out before the reference
// is freed, and the pointers in the copy are then cleared so that nobody follows them into freed
// memory.
VarOperand pop_variable(LseParser* lp) {
  Func ref;
  lse_ref_pop(lp, &ref, nullptr, nullptr);
  VarOperand v{ref, ref.sub_count == 0 && ref.second_var == 0};
  func_free(&ref);  // the fields stay readable in the copy
  v.fields.subs = nullptr;
  v.fields.sub_count = 0;
  v.fields.coefs = nullptr;
  v.fields.coef_count = 0;
  return v;
}

}  // namespace

// Handles calls on a single matrix. The reference comes from the reference stack and the finished
// node becomes the working node; form is passed on for the kind to interpret. Dimensions are left
// to shape_of, which sees the node when it stands on the right of "[=]".
int lse_matrix_call(LseParser* lp, int kind, int form) {
  const VarOperand v = pop_variable(lp);
  if (!v.plain)
    return lse_errorf(
        lp, "Cannot use complex variable specification in a matrix inverse/transpose function");
  if (!is_matrix_code(lp, v.fields.first_var, v.fields.first_elem))
    return lse_errorf(
        lp, "Variable of a matrix inverse/transpose must be a global variable or constant");
  Func out;
  if (lse_create_node(lp, &out, kind, 0, 0) < 0) return -1;
  lse_take_variable_fields(&out, v.fields);
  out.form = static_cast<int16_t>(form);
  lse_set_work(lp, out);
  return 1;
}

// The further operands wait on the expression level and must be dropped on each refusal. They go
// in from operand 1 on; operand 0 stays free for the target, which lse_matrix_assign puts there.
int lse_matrix_sort(LseParser* lp, int operands) {
  const VarOperand v = pop_variable(lp);
  if (!v.plain) {
    drop_level(lp, operands);
    return lse_errorf(lp, "Cannot use complex variable specification in a matrix sort function");
  }
  if (!is_matrix_code(lp, v.fields.first_var, v.fields.first_elem)) {
    drop_level(lp, operands);
    return lse_errorf(lp, "Variable of a matrix sort must be a global variable or constant");
  }
  Func out;
  if (lse_create_node(lp, &out, FUNC_MATRIX_SORT, 0, 1 + operands) < 0) return -1;
  lse_take_variable_fields(&out, v.fields);
  move_from_level(lp, &out, 1, operands);
  lse_set_work(lp, out);
  return 1;
}

int lse_matrix_pair(LseParser* lp, int kind) {
  // The second argument was pushed last and so comes off first.
  const VarOperand b = pop_variable(lp);
  const VarOperand a = pop_variable(lp);
  const char* refused =
      kind == FUNC_CONTAG
          ? "Variable of a matrix contagion function must be a global variable or constant"
          : "Variable of a matrix pop. model function must be a global variable or constant";
  if (!a.plain || !b.plain)
    return lse_errorf(lp,
                      "Cannot use complex variable specification in a matrix contagion function");
  if (!is_matrix_code(lp, a.fields.first_var, a.fields.first_elem))
    return lse_errorf(lp, "%s", refused);
  if (!is_matrix_code(lp, b.fields.first_var, b.fields.first_elem))
    return lse_errorf(lp, "%s", refused);
  Func out;
  if (lse_create_node(lp, &out, kind, 0, 0) < 0) return -1;
  lse_take_variable_fields(&out, a.fields);
  // The second matrix is kept as code and element in the same node, which is why neither may have
  // an index expression.
  out.second_var = b.fields.first_var;
  out.second_elem = b.fields.first_elem;
  lse_set_work(lp, out);
  return 1;
}

int lse_table_call(LseParser* lp, int kind, int operands) {
  const VarOperand t = pop_variable(lp);
  if (!t.plain) {
    drop_level(lp, operands);
    return lse_errorf(
        lp, "Cannot use complex variable specification in a table interpolation function");
  }
  // The index is looked up once more because the table's dimensions are read from its entry below.
  const int e = is_matrix_code(lp, t.fields.first_var, t.fields.first_elem)
                    ? entry_of(lp, t.fields.first_var, t.fields.first_elem)
                    : -1;
  if (e < 0) {
    drop_level(lp, operands);
    return lse_errorf(lp, "First variable of a table lookup must be a global variable or constant");
  }
  Func out;
  if (lse_create_node(lp, &out, kind, 2, operands) < 0) return -1;
  out.first_var = t.fields.first_var;
  out.first_elem = t.fields.first_elem;
  out.stride = t.fields.stride;
  out.location_slot = t.fields.location_slot;
  const int n = row_length(entry(lp, e));
  // The table's shape is stored in the node as rows, then values per row: 20 values in rows of 2
  // give 10 and 2.
  out.coefs[0] = entry(lp, e).numChannels / n;
  out.coefs[1] = n;
  move_from_level(lp, &out, 0, operands);
  lse_set_work(lp, out);
  return 1;
}

// Two references are waiting: the result vector on top, the source variable below it. The result
// may be indexed, so its reference is kept whole, while only the fields of the source are used.
int lse_histogram(LseParser* lp, int operands) {
  Func r;
  lse_ref_pop(lp, &r, nullptr, nullptr);
  const VarOperand v = pop_variable(lp);
  const int e = registry_index_of_code(lp->registry, r.first_var, r.first_elem);
  if (!(e >= 0 && e < defined(lp) && r.first_var >= VAR_CODE_FIRST_GLOBAL)) {
    // Finds a name for the message: the registry's for a defined variable, the local's own for a
    // local, "?" for the rest.
    const char* name =
        e >= 0 && e < defined(lp) ? registry_name_of(lp->registry, e)
        : r.first_var == VAR_CODE_LOCALS && r.first_elem >= 0 && r.first_elem < lp->local_count
            ? lp->locals[r.first_elem]
            : "?";
    func_free(&r);
    drop_level(lp, operands);
    return lse_errorf(lp, "Result variable of histogram must be a (vector) global variable: %s",
                      name);
  }
  Func out;
  if (lse_create_node(lp, &out, FUNC_HISTOGRAM, 0, 1 + operands) < 0) {
    func_free(&r);
    return -1;
  }
  lse_take_variable_fields(&out, v.fields);
  // The result variable as the node a plain reference reads.
  if (r.sub_count == 0 && r.second_var == 0) {
    // lse_linear_on builds a new node from the reference, so r is freed on both outcomes.
    Func linear;
    if (lse_linear_on(r, &linear) < 0) {
      func_free(&r);
      func_free(&out);
      return lse_out_of_memory(lp);
    }
    func_free(&r);
    out.subs[0] = linear;
  } else {
    out.subs[0] = r;
  }
  // Operand 0 holds the result variable, so the remaining arguments start at 1.
  move_from_level(lp, &out, 1, operands);
  lse_set_work(lp, out);
  return 1;
}

int lse_resize(LseParser* lp) {
  // The variable and the new size are the top two nodes of the level, in that order.
  Func* v = level_top(lp, 2);
  Func* n = v + 1;
  if (!is_simple(*v) && v->kind != FUNC_VARIABLE) {
    // Reported without stopping: the file fails when the parse ends.
    lse_yyerror(lp, &lp->scan,
                "The first parameter of the Resize function must be a vector variable");
    drop_level(lp, 2);
    Func zero;
    // An empty node becomes the working node, since the grammar expects a result from the call.
    func_init(&zero);
    lse_set_work(lp, zero);
    return 1;
  }
  // A constant size is stored as a coefficient; otherwise the expression becomes operand 0 and is
  // evaluated at run time.
  const bool constant = lse_is_constant(*n);
  Func out;
  if (lse_create_node(lp, &out, FUNC_RESIZE, constant ? 1 : 0, constant ? 0 : 1) < 0) return -1;
  // The fields must be taken before v is freed below.
  lse_take_variable_fields(&out, *v);
  if (constant) {
    out.coefs[0] = n->coefs[0];
    func_free(n);
  } else {
    out.subs[0] = *n;
    func_init(n);
  }
  func_free(v);
  lp->level_counts[lp->level] -= 2;
  lse_set_work(lp, out);
  return 1;
}

// Computes DISTANCE or DIRECTION between two cell locations. Constant locations are folded into a
// constant, two bare variables fit into one node, and other expressions are kept as two operands.
int lse_location_call(LseParser* lp, int kind) {
  Func* a = level_top(lp, 2);
  Func* b = a + 1;
  Func out;
  // Folding divides by the number of columns, so it needs cols above 0; without it the work is
  // left to run time.
  if (lse_is_constant(*a) && lse_is_constant(*b) && lp->cols > 0) {
    const double ta = std::trunc(a->coefs[0]), tb = std::trunc(b->coefs[0]);
    // Keeps the casts to int in range. The comparison is also false for NaN, which then takes the
    // general path.
    if (std::fabs(ta) < 2e9 && std::fabs(tb) < 2e9) {
      const int A = static_cast<int>(ta), B = static_cast<int>(tb);
      // A location is row * cols + column, and the integer division is wanted: with 10 columns, 23
      // is row 2, column 3.
      const double dr = A / lp->cols - B / lp->cols;
      const double dc = A % lp->cols - B % lp->cols;
      const double d = std::sqrt(dr * dr + dc * dc);
      double value = d;
      if (kind == FUNC_DIRECTION) {
        // Two equal locations have no direction: 0.
        const double g = d > 0.0 ? std::asin(dc / d) * 180.0 / kPi : 0.0;
        // asin covers -90 to 90, so the row difference chooses the half. With 10 columns, 23 and
        // 20 give dr 0, dc 3 and 90 degrees; 20 and 23 give -90, turned into 270. When dr is below
        // 0 and dc is 0 the result is 180.
        value = dr < 0.0 ? 180.0 - g : dc < 0.0 ? g + 360.0 : g;
      }
      drop_level(lp, 2);
      if (lse_create_node(lp, &out, FUNC_CONSTANT, 1, 0) < 0) return -1;
      out.coefs[0] = value;
      lse_set_work(lp, out);
      return 1;
    }
  }
  if (is_simple(*a) && is_simple(*b)) {
    if (lse_create_node(lp, &out, kind, 0, 0) < 0) return -1;
    out.first_var = a->first_var;
    out.first_elem = a->first_elem;
    out.stride = a->stride;
    out.location_slot = a->location_slot;
    out.second_var = b->first_var;
    out.second_elem = b->first_elem;
    drop_level(lp, 2);
  } else {
    if (lse_create_node(lp, &out, kind, 0, 2) < 0) return -1;
    move_from_level(lp, &out, 0, 2);
  }
  lse_set_work(lp, out);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Matrix assignment.

namespace {

bool is_get_kind(int k) {
  // These kinds get their target in operand 1 and take their row count from the container's entry.
  return k == FUNC_GET || k == FUNC_GET_HEAD || k == FUNC_GET_TAIL || k == FUNC_GET_AT_INDEX ||
         k == FUNC_GET_CHILD;
}

// A term naming a registry variable of code 15 or more in its first variable.
bool names_matrix(const LseParser* lp, const Func& f) {
  return is_matrix_code(lp, f.first_var, f.first_elem);
}

bool simple_matrix_term(const LseParser* lp, const Func& f) {
  // The term must be the matrix itself, with factor 1, offset 0 and multiplier 1, since the nodes
  // built from it have no room for a further factor.
  return f.kind == FUNC_LINEAR && f.sub_count == 0 && f.coef_count >= 2 && names_matrix(lp, f) &&
         f.coefs[0] == 1.0 && f.coefs[1] == 0.0 && f.multiplier == 1.0;
}

bool unit_linear(const Func& f) {
  // The multiplier is left out on purpose: two_terms reads it to tell addition from subtraction.
  return f.kind == FUNC_LINEAR && f.sub_count == 0 && f.coef_count >= 2 && f.coefs[0] == 1.0 &&
         f.coefs[1] == 0.0;
}

// The matrix node for the right-hand side R (consumed) with the result's dimensions.
struct Shape {
  // What shape_of hands to lse_matrix_assign. With fill set, dims carries no meaning and the
  // target's dimensions are used.
  Func node;
  Dims dims;
  bool fill;
};

// Frees the right-hand side before reporting, so the helpers below can fail without leaving r to
// their caller.
int fail(LseParser* lp, Func* r, const char* message) {
  func_free(r);
  return lse_errorf(lp, "%s", message);
}

void first_from(LseParser* lp, Func* node, int e) {
  int code, element, stride;
  // Turns the registry index into the code, element and stride that the node stores. The second
  // variable is cleared, so second_from has to run after this.
  lse_resolve_source_var(lp, e, 0, &code, &element, &stride, nullptr);
  node->first_var = code;
  node->first_elem = element;
  node->stride = stride;
  node->second_var = 0;
  node->second_elem = 0;
}
void second_from(LseParser* lp, Func* node, int e) {
  int code, element, stride;
  lse_resolve_source_var(lp, e, 0, &code, &element, &stride, nullptr);
  node->second_var = code;
  node->second_elem = element;
}

// No matrix is involved, so one expression is written to all elements of the target. It goes into
// operand 1 because operand 0 is reserved for the target.
int fill_with(LseParser* lp, Func* r, Shape* out) {
  if (lse_create_node(lp, &out->node, FUNC_MATRIX_FILL, 0, 1) < 0)
    return fail(lp, r, "Out of memory");
  out->node.subs[1] = *r;
  func_init(r);
  out->fill = true;
  return 1;
}

// A SUM or PRODUCT with one matrix term m.
int one_term(LseParser* lp, Func* r, int m, Shape* out) {
  // Handles forms such as m + f or m * f, where f is free of matrices. The matrix goes into the
  // node's first variable and the rest into operand 1.
  const bool sum = r->kind == FUNC_SUM;
  if (!simple_matrix_term(lp, r->subs[m]))
    return fail(
        lp, r,
        sum ? "Matrices must appear in simple form when adding a function to a matrix"
            : "Matrices must appear in simple form when multiplying a function with a matrix");
  // The index is read before r is freed or rearranged, because the term does not survive that.
  const int x = entry_of(lp, r->subs[m].first_var, r->subs[m].first_elem);
  Func& n = out->node;
  if (r->sub_count == 1) {
    if (lse_create_node(lp, &n, FUNC_TRANSPOSE, 0, 0) < 0) return fail(lp, r, "Out of memory");
    // A sum or product of one matrix is a plain copy, expressed as a TRANSPOSE node with form 2.
    n.form = 2;
    func_free(r);
  } else {
    if (lse_create_node(lp, &n, sum ? FUNC_MATRIX_ADD_SCALAR : FUNC_MATRIX_MULT_SCALAR, 0, 1) < 0)
      return fail(lp, r, "Out of memory");
    if (r->sub_count == 2) {
      // With two terms the other one is 1 - m and is moved alone, without its SUM or PRODUCT node.
      n.subs[1] = r->subs[1 - m];
      func_init(&r->subs[1 - m]);
      func_free(r);
    } else {
      // With more terms the matrix is cut out and the gap closed, and the shortened sum or product
      // becomes the scalar: a + M + b leaves a + b. The last slot is re-initialised because its
      // contents were moved down.
      func_free(&r->subs[m]);
      for (int i = m; i + 1 < r->sub_count; ++i) r->subs[i] = r->subs[i + 1];
      func_init(&r->subs[--r->sub_count]);
      n.subs[1] = *r;
      func_init(r);
    }
  }
  out->dims = layer_dims(lp, x, &n, 1);
  first_from(lp, &n, x);
  return 1;
}

// Accepts exactly two bare matrices and nothing else, so M + N passes and M + N + 1 is refused. In
// a sum the second may have multiplier -1, which makes it a subtraction.
int two_terms(LseParser* lp, Func* r, Shape* out) {
  const bool sum = r->kind == FUNC_SUM;
  const char* mixed = "Matrix addition cannot be combined with scalar addition/multiplication";
  if (r->sub_count != 2 || !unit_linear(r->subs[0]) || !unit_linear(r->subs[1]) ||
      r->subs[0].multiplier != 1.0)
    return fail(lp, r, mixed);
  const double m2 = r->subs[1].multiplier;
  if (sum ? (m2 != 1.0 && m2 != -1.0) : m2 != 1.0) return fail(lp, r, mixed);
  const int x = entry_of(lp, r->subs[0].first_var, r->subs[0].first_elem);
  const int x2 = entry_of(lp, r->subs[1].first_var, r->subs[1].first_elem);
  if (x < 0 || x2 < 0) return fail(lp, r, mixed);
  Func& n = out->node;
  if (sum) {
    if (lse_create_node(lp, &n, m2 == 1.0 ? FUNC_MATRIX_ADD : FUNC_MATRIX_SUBTRACT, 0, 0) < 0)
      return fail(lp, r, "Out of memory");
    // Marks 1 and 2 record in the form which of the two operands is a layer.
    const Dims a = layer_dims(lp, x, &n, 1);
    const Dims b = layer_dims(lp, x2, &n, 2);
    if (a.rows != b.rows || a.cols != b.cols) {
      func_free(&n);
      return fail(lp, r, "Variables of matrix addition/subtraction must have the same dimensions");
    }
    out->dims = a;
  } else {
    const Dims a = dims_of(lp, x);
    const Dims b = dims_of(lp, x2);
    // A 2 by 3 matrix times a 3 by 4 matrix passes and gives 2 by 4.
    if (b.rows != a.cols)
      return fail(lp, r,
                  "For multiplication, the number of cols of the first matrix must equal the "
                  "number of rows of the second");
    if (lse_create_node(lp, &n, FUNC_MATRIX_MULT, 0, 0) < 0) return fail(lp, r, "Out of memory");
    // The shared inner dimension is stored because the result's rows and columns, put in coefs 0
    // and 1 later, do not reveal it.
    n.coefs[2] = a.cols;
    out->dims = {a.rows, b.cols, false};
  }
  // first_from clears the second variable, so this order must be kept.
  first_from(lp, &n, x);
  second_from(lp, &n, x2);
  func_free(r);
  return 1;
}

int sum_or_product(LseParser* lp, Func* r, Shape* out) {
  // Counts terms that are bare matrix references. A count of 3 also stands for terms that cannot
  // be combined at all, and it ends the loop.
  int count = 0, first = -1;
  for (int i = 0; i < r->sub_count && count < 3; ++i) {
    const Func& t = r->subs[i];
    // The kind test depends on the order of the enumeration: kinds from FUNC_MATRIX_FILL on are
    // taken as matrix operations, which may not be nested in a sum or product.
    if (is_matrix_code(lp, t.second_var, t.second_elem) || t.kind >= FUNC_MATRIX_FILL) {
      count = 3;
    } else if (names_matrix(lp, t)) {
      if (first < 0) first = i;
      ++count;
    }
  }
  if (count == 0) return fill_with(lp, r, out);
  if (count == 1) return one_term(lp, r, first, out);
  if (count == 2) return two_terms(lp, r, out);
  return fail(lp, r,
              r->kind == FUNC_SUM ? "Can sum at most two matrices at a time"
                                  : "Can multiply at most two matrices at a time");
}

// Chooses the matrix operation for a right-hand side and works out the size of its result. r is
// consumed on success and on failure alike. The tests go from general to specific: constants,
// container reads, sums and products, expressions without a matrix, and finally the kinds that
// work on one named matrix.
int shape_of(LseParser* lp, Func* r, Shape* out) {
  out->fill = false;
  func_init(&out->node);
  if (lse_is_constant(*r)) {
    if (lse_create_node(lp, &out->node, FUNC_MATRIX_FILL, 0, 0) < 0)
      return fail(lp, r, "Out of memory");
    // The multiplier is folded in, so the stored constant is the complete value: 2 with multiplier
    // -1 fills with -2.
    out->node.coefs[2] = r->coefs[0] * r->multiplier;
    func_free(r);
    out->fill = true;
    return 1;
  }
  const int x = entry_of(lp, r->first_var, r->first_elem);
  if (is_get_kind(r->kind)) {
    const RegistryEntry* c = x >= 0 ? &entry(lp, x) : nullptr;
    // One item read from a container is a column as long as the item is wide; for a graph that is
    // the edge width. Without a registry entry the length is 0.
    const int rows = !c                                        ? 0
                     : c->containerType == REG_CONTAINER_GRAPH ? c->edgeWidth
                                                               : c->elementWidth;
    out->node = *r;
    func_init(r);
    out->dims = {rows, 1, false};
    return 1;
  }
  if (r->kind == FUNC_SUM || r->kind == FUNC_PRODUCT) return sum_or_product(lp, r, out);
  if (!(x >= 0 && r->first_var >= VAR_CODE_FIRST_GLOBAL)) {
    // The first variable is no matrix, but a matrix in second place would otherwise be treated as
    // a scalar by the fill.
    if (is_matrix_code(lp, r->second_var, r->second_elem))
      return fail(lp, r, "Matrices must appear in simple form in matrix functions");
    return fill_with(lp, r, out);
  }
  Func& n = out->node;
  switch (r->kind) {
    case FUNC_LINEAR: {
      const double c0 = r->coefs[0], c1 = r->coefs[1];
      int kind;
      double scalar = 0.0;
      // A linear node is c0 * M + c1. M alone is copied, M + 3 adds the scalar 3, 2 * M multiplies
      // by 2, and 2 * M + 3 is refused because one node does one operation.
      if (c0 == 1.0 && c1 == 0.0) {
        kind = FUNC_TRANSPOSE;
      } else if (c0 == 1.0) {
        kind = FUNC_MATRIX_ADD_SCALAR;
        scalar = c1;
      } else if (c1 == 0.0) {
        kind = FUNC_MATRIX_MULT_SCALAR;
        scalar = c0;
      } else {
        return fail(lp, r,
                    "Full linear functions over matrices not currently supported: need to multiply "
                    "first, then add");
      }
      if (lse_create_node(lp, &n, kind, 0, 0) < 0) return fail(lp, r, "Out of memory");
      if (kind == FUNC_TRANSPOSE) n.form = 2;
      else n.coefs[2] = scalar;
      first_from(lp, &n, x);
      // Runs after the form has been set, since a layer adds its mark to it: a copied layer ends
      // with form 3.
      out->dims = layer_dims(lp, x, &n, 1);
      func_free(r);
      return 1;
    }
    case FUNC_POWER:
      // The coefficients must be exactly those of M to the power -1; other powers of a matrix are
      // refused.
      if (r->sub_count != 0 || r->coef_count < 3 || r->coefs[0] != -1.0 || r->coefs[1] != 0.0 ||
          r->coefs[2] != 1.0)
        return fail(lp, r, "Exponentiation can only be used for matrices to specify an inverse");
      if (lse_create_node(lp, &n, FUNC_MATRIX_INVERSION, 0, 0) < 0)
        return fail(lp, r, "Out of memory");
      first_from(lp, &n, x);
      out->dims = dims_of(lp, x);
      func_free(r);
      return 1;
    case FUNC_TRANSPOSE: {
      n = *r;
      func_init(r);
      const bool layer = entry(lp, x).varType == REG_VAR_LAYER;
      // A layer's channels are one column and keep their shape; a global matrix of 3 by 4 becomes
      // 4 by 3. The form tells the two apart, while form 2 is reserved for the plain copy.
      n.form = layer ? 1 : 0;
      const Dims d = layer ? layer_dims(lp, x, nullptr, 0) : dims_of(lp, x);
      out->dims = layer ? d : Dims{d.cols, d.rows, false};
      return 1;
    }
    case FUNC_MATRIX_SORT:
      n = *r;
      func_init(r);
      first_from(lp, &n, x);
      out->dims = dims_of(lp, x);
      return 1;
    case FUNC_CONTAG:
    case FUNC_MPM_MULT: {
      // The second matrix was checked when the call was parsed, but its entry is needed again for
      // its dimensions.
      const int x2 = entry_of(lp, r->second_var, r->second_elem);
      if (x2 < 0) return fail(lp, r, "Invalid matrix operation");
      // Copied as values, so they can still be printed after r is freed.
      const Dims a = dims_of(lp, x), b = dims_of(lp, x2);
      if (r->kind == FUNC_CONTAG) {
        if (a.cols != 1) {
          func_free(r);
          return lse_errorf(
              lp, "For contagion, the first matrix can only have a single column (%d, %d)", a.rows,
              a.cols);
        }
        if (a.rows != b.cols) {
          func_free(r);
          return lse_errorf(lp,
                            "For contagion, the number of rows in the first matrix must equal the "
                            "number of cols in the second (%d, %d) vs (%d, %d)",
                            a.rows, a.cols, b.rows, b.cols);
        }
        if (b.rows != b.cols) {
          func_free(r);
          return lse_errorf(lp,
                            "For contagion, the number of rows and cols in the second matrix must "
                            "be equal (%d, %d)",
                            b.rows, b.cols);
        }
        // Contagion takes an n by 1 vector and an n by n matrix, and the result has the shape of
        // the latter: (4, 1) with (4, 4) gives (4, 4).
        out->dims = b;
      } else {
        if (b.cols != 1) {
          func_free(r);
          return lse_errorf(lp,
                            "For matrix pop. model multiply, the second matrix can only have a "
                            "single column (%d, %d)",
                            b.rows, b.cols);
        }
        if (a.cols != b.rows) {
          func_free(r);
          return lse_errorf(
              lp,
              "For matrix pop. model multiply, the number of cols in the first matrix must equal "
              "the number of rows in the second (%d, %d) vs. (%d, %d)",
              a.rows, a.cols, b.rows, b.cols);
        }
        // The result takes the shape of the first matrix: (3, 3) with (3, 1) gives (3, 3).
        out->dims = a;
      }
      n = *r;
      func_init(r);
      return 1;
    }
    case FUNC_SUM_ROWS_COLS: {
      n = *r;
      func_init(r);
      const Dims d = dims_of(lp, x);
      // Form 0 leaves one value per row, other forms one per column. For a 3 by 4 matrix that is 3
      // by 1 with 4 stored as the number of values to add, or 1 by 4 with 3 stored.
      if (n.form == 0) {
        n.coefs[2] = d.cols;
        out->dims = {d.rows, 1, false};
      } else {
        n.coefs[2] = d.rows;
        out->dims = {1, d.cols, false};
      }
      return 1;
    }
    default: return fail(lp, r, "Invalid matrix operation");
  }
}

}  // namespace

// Completes "target [=] expression". The target is popped and checked, the working node is turned
// into a matrix node by shape_of, the sizes are compared, and the target is attached as an
// operand. The node is then stored as a statement run for its effect.
int lse_matrix_assign(LseParser* lp) {
  Func t;
  lse_ref_pop(lp, &t, nullptr, nullptr);
  // The operation writes the whole matrix, so a target with an index, a second variable or an
  // element other than 0 is refused.
  if (t.sub_count > 0 || t.second_var != 0 || t.first_elem != 0) {
    func_free(&t);
    return lse_errorf(
        lp, "Only global matrix variables (with no index specified) allowed for matrix operations");
  }
  const int target = entry_of(lp, t.first_var, t.first_elem);
  if (target < 0 || t.first_var < VAR_CODE_FIRST_GLOBAL) {
    func_free(&t);
    return lse_errorf(
        lp, "Assignment variable of matrix operation must be a global variable or constant");
  }
  // Ownership moves to r, and the working node is emptied so that it is not freed a second time
  // when shape_of fails.
  Func r = lp->work;
  func_init(&lp->work);
  Shape s;
  if (shape_of(lp, &r, &s) < 0) {
    func_free(&t);
    return -1;
  }
  Func& n = s.node;
  // The result's dimensions go into the first two coefficients, so the node must have them.
  if (n.coef_count < 2) {
    func_free(&n);
    func_free(&t);
    return lse_out_of_memory(lp);
  }
  n.coefs[0] = s.dims.rows;
  n.coefs[1] = s.dims.cols;
  if (s.fill) {
    // A fill has no source matrix, so the target also stands as its first variable.
    n.first_var = t.first_var;
    n.first_elem = t.first_elem;
  }
  Dims td = dims_of(lp, target);
  if (entry(lp, target).varType == REG_VAR_LAYER) {
    td = layer_dims(lp, target, nullptr, 0);
    // A negative form marks a layer as the target. The 1 is added so that form 0 can be told apart
    // too: 0 becomes -1 and 3 becomes -4.
    n.form = static_cast<int16_t>(-(n.form + 1));
  }
  if (s.fill) {
    // A fill fits any target, so it takes over the target's size and skips the comparison.
    n.coefs[0] = td.rows;
    n.coefs[1] = td.cols;
  } else if (td.rows != s.dims.rows || td.cols != s.dims.cols) {
    // Without error reporting a mismatch is accepted, unless the right-hand side holds more
    // values than the target: writing them would run past its data.
    const bool larger = int64_t{s.dims.rows} * s.dims.cols > int64_t{td.rows} * td.cols;
    if (lp->report_errors || lp->globals || larger) {
      func_free(&n);
      func_free(&t);
      return lse_errorf(lp,
                        "Assignment variable of matrix/vector operation must have same dimensions "
                        "as the right hand side: [%d, %d] vs. [%d, %d]",
                        td.rows, td.cols, s.dims.rows, s.dims.cols);
    }
  }
  // Operand 0 is the target for all kinds except the container reads, which take it in operand 1.
  const int slot = is_get_kind(n.kind) ? 1 : 0;
  if (n.sub_count <= slot) {
    func_free(&n);
    func_free(&t);
    return lse_out_of_memory(lp);
  }
  // The slot is emptied first, so that anything it holds is released before the target replaces
  // it.
  func_free(&n.subs[slot]);
  n.subs[slot] = t;
  lp->work = n;
  return lse_store_for_effect(lp);
}
