// Expression validation. Checks run in a fixed order and the first refusal is the one
// reported; the scope flags are adjusted on the way down the tree.

#include "expr/validate.h"

#include <climits>
#include <cstdio>

#include "expr/optimize.h"
#include "runtime/error_report.h"

namespace {

// The sign of a count is dropped, so a sub_count of -3 and one of 3 both stand for three
// sub-functions wherever this is used.
inline int32_t count_of(int32_t n) { return n < 0 ? -n : n; }

// The code is widened before its sign is changed, because negating INT32_MIN in 32 bits overflows.
// A layer read at the SOURCE location carries a negative code, so the magnitude leads both forms
// to the same registry entry.
inline int64_t abs_code(int32_t code) { return code < 0 ? -int64_t{code} : int64_t{code}; }

// This is the largest code magnitude accepted as a registry variable; check_reference, known_size
// and target_sound compare abs_code with it. The sum is made in 64 bits so that a large
// numExternalVars cannot wrap.
inline int64_t last_code(const Registry* reg) { return int64_t{reg->numExternalVars} + 14; }

inline bool is_layer_code(const Registry* reg, int32_t code) { return code >= reg->firstLayerCode; }

// The range is half open: a code equal to firstLayerCode is already a layer.
inline bool is_global_code(const Registry* reg, int32_t code) {
  return code >= VAR_CODE_FIRST_GLOBAL && code < reg->firstLayerCode;
}

// The 0 lets a check report and refuse in one return statement. Callers further up add their own
// message the same way, so a bad node inside an assignment list is reported first by itself and
// then once more by the list that holds it.
int fail(const char* text, const char* module = nullptr) {
  report_error(text, module);
  return 0;
}

// The module comes before the format here, the reverse of fail. Arguments must match the
// placeholders exactly, which is why 64-bit sizes are cast to long long for %lld. Text beyond 511
// characters is cut.
template <typename... Args>
int failf(const char* module, const char* format, Args... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return fail(text, module);
}

// Holds what stays the same during a walk of the tree. The scope flags are passed separately and
// by value, because they change from one level to the next and must not leak back to siblings.
struct Context {
  const Registry* registry;
  FuncLocalNames local_names;
  int32_t local_count;
  int agent;

  // func_format_variable into a buffer of the right size.
  struct Text {
    // The struct lets the array be returned by value; callers keep the result in a local for as
    // long as they use its text.
    char text[FUNC_VARIABLE_TEXT_SIZE];
  };
  Text format(int code, int element, int index_var, int index_element) const {
    Text t;
    func_format_variable(registry, t.text, sizeof t.text, code, element, index_var, index_element,
                         local_names, local_count);
    return t;
  }
};

// Values that a constant element may address where validation knows the size: the channels of
// a layer (also when read at the SOURCE location) and the values of a plain global. -1 when
// the size is not known here; 0 for a code that names no variable of the registry.
int64_t known_size(const Registry* reg, int32_t code) {
  const int64_t c = abs_code(code);
  if (c > last_code(reg)) return 0;
  // This test has to come before the lookups below. They work on the magnitude, so a negative code
  // below the layers would otherwise be taken for the plain global with the same number.
  if (code < 0 && c < reg->firstLayerCode) return -1;
  if (c >= reg->firstLayerCode) {
    // The entry is found by the offset from the first layer: with firstLayerCode 40, codes 42 and
    // -42 both reach entries[layerStart + 2]. A container that is not plain gives -1, which
    // switches off the element test in the callers.
    const RegistryEntry& e = reg->entries[reg->layerStart + (c - reg->firstLayerCode)];
    return e.containerType == REG_CONTAINER_PLAIN ? e.numChannels : -1;
  }
  if (c >= VAR_CODE_FIRST_GLOBAL) {
    const RegistryEntry& e = reg->entries[reg->aspatialStart + (c - VAR_CODE_FIRST_GLOBAL)];
    return e.containerType == REG_CONTAINER_PLAIN ? e.numChannels : -1;
  }
  return -1;
}

// A variable reference the evaluator reads at a constant element: the code must name a
// variable of the registry and the element lie inside it where its size is known.
int check_reference(const Context& cx, const char* what, int32_t code, int32_t element,
                    bool constant_element, int index_var, int index_element) {
  const Registry* reg = cx.registry;
  if (abs_code(code) > last_code(reg))
    return failf(nullptr, "%s: variable code %d is not in the registry.", what, code);
  // An element replaced by an index value, or a negative one, is not compared with a size; such a
  // reference passes once its code is in the registry.
  if (!constant_element || element < 0) return 1;
  const int64_t size = known_size(reg, code);
  // Elements count from 0, so with three values element 2 passes and element 3 is refused. A size
  // of -1 skips the test, while a size of 0 refuses every element that gets here.
  if (size >= 0 && element >= size) {
    const auto t = cx.format(code, element, index_var, index_element);
    return failf(nullptr, "%s: %s. Element %d is outside the variable (%lld values).", what, t.text,
                 element, static_cast<long long>(size));
  }
  return 1;
}

// Kinds whose first variable is an operand the rules apply to.
bool first_variable_used(const Func* node) {
  const int k = node->kind;
  const int32_t s = node->sub_count;
  // The ranges are tied to the numeric values of the kinds, so renumbering them means changing
  // these limits too, and the 125 to 138 range again in validate_node. In this range the variable
  // counts only when the node has no sub-functions; from 56 to 124 it counts whatever sub_count
  // is.
  if (k >= 21 && k <= 55 && s == 0) return true;
  if (k >= 56 && k <= 124) return true;
  if (k == FUNC_SETAT && s == 1) return true;
  if (k == FUNC_SETAT_RANDOM && s == 2) return true;
  if (k == FUNC_SELECTAT && s == 1) return true;
  return k >= 125 && k <= 138 && s == 0;
}

// The scope rules of a variable reference, in the order they are tried; word names it in the
// messages ("Variable" or "Second Variable"). Only the first variable may be the UNWRAPPED
// location or sysTmp, within their scopes. 1, or 0 after the message.
int check_scope(const Context& cx, int32_t c, func_scope_flags f, bool first, const char* word,
                const char* text) {
  // Each format passed here must take the word first and the variable text second. The index rule
  // at the end calls failf directly because its message has a single placeholder.
  auto refuse = [&](const char* format) { return failf(nullptr, format, word, text); };
  const bool agent = cx.agent == 1;
  // SOURCE layers have negative codes, so SCOPE_NO_LAYER alone lets them through; the
  // SCOPE_NO_SOURCE test that follows is the one that refuses them.
  if ((f & SCOPE_NO_LAYER) && (c == VAR_CODE_LOCATION || c >= cx.registry->firstLayerCode))
    return refuse("Invalid Expression %s: %s. Layer or location variables not permitted here.");
  if ((f & SCOPE_NO_SOURCE) && (c == VAR_CODE_SOURCE_LOCATION || c < 0))
    return refuse(
        "Invalid Expression %s: %s. SOURCE Layer or SOURCE location variables not permitted "
        "here.");
  // The flags have two polarities. A SCOPE_NO_ flag forbids when set, while SCOPE_UNWRAPPED,
  // SCOPE_SYS_TMP and SCOPE_INDEX permit when set. With flags of 0, layers and cell variables
  // pass, but a first variable that is the UNWRAPPED location, sysTmp or the index is refused.
  if (first && !(f & SCOPE_UNWRAPPED) && c == VAR_CODE_UNWRAPPED_LOCATION)
    return refuse("Invalid Expression %s: %s. UNWRAPPED Location variable not permitted here.");
  if (first && !(f & SCOPE_SYS_TMP) && c == VAR_CODE_SYS_TMP)
    return refuse(
        "Invalid Expression %s: %s. Temporary System variable (sysTmp) not permitted here.");
  if ((f & SCOPE_NO_CELL) && c == VAR_CODE_CELL_VARS)
    return refuse(agent ? "Invalid Expression %s: %s. Agent variables not permitted here."
                        : "Invalid Expression %s: %s. Cell variables not permitted here.");
  if ((f & SCOPE_NO_SOURCE_CELL) && c == VAR_CODE_SOURCE_CELL_VARS)
    return refuse(agent ? "Invalid Expression %s: %s. SOURCE Agent variables not permitted here."
                        : "Invalid Expression %s: %s. SOURCE Cell variables not permitted here.");
  if ((f & SCOPE_NO_OPENING) && c == VAR_CODE_CLUSTER_VARS)
    return refuse("Invalid Expression %s: %s. Opening variables not permitted here.");
  if ((f & SCOPE_NO_EVENT) && (c == VAR_CODE_EVENT_VARS || c == VAR_CODE_EVENT_ID))
    return refuse("Invalid Expression %s: %s. Event variables not permitted here.");
  // This message names either variable "Variable".
  if (!(f & SCOPE_INDEX) && c == VAR_CODE_INDEX)
    return failf(nullptr, "Invalid Expression Variable: %s. Index variable not permitted here.",
                 text);
  return 1;
}

int check_first_variable(const Context& cx, const Func* node, func_scope_flags f) {
  const Registry* reg = cx.registry;
  const int32_t c = node->first_var;
  // A negative element is accepted only with a layer code or a negative code; for the codes from 0
  // up to the first layer it is refused before any text is formatted.
  if (node->first_elem < 0 && c >= 0 && c < reg->firstLayerCode)
    return fail("Invalid first variable for function");
  const auto t = cx.format(c, node->first_elem, node->second_var, node->second_elem);
  if (!check_scope(cx, c, f, true, "Variable", t.text)) return 0;
  const int index = registry_index_of_code(reg, c, node->first_elem);
  // The container rule looks only at the defined variables; a code that yields no index, or one
  // past them, goes straight on to check_reference.
  if (index >= 0 && index < reg->numDefinedVars) {
    const int container = reg->entries[index].containerType;
    // The range test relies on the structured containers being numbered without a gap from
    // REG_CONTAINER_SET to REG_CONTAINER_LIST. A bare FUNC_VARIABLE is exempt, as are the kinds
    // that work on structures.
    if (container >= REG_CONTAINER_SET && container <= REG_CONTAINER_LIST &&
        node->kind != FUNC_VARIABLE && !func_kind_is_structured(node->kind))
      return failf(nullptr,
                   "Invalid Expression Variable: %s. Structured variables only permitted in set, "
                   "list and graph function.",
                   t.text);
  }
  // With an index variable the index value takes the place of the element.
  return check_reference(cx, "Invalid Expression Variable", c, node->first_elem,
                         node->second_var == 0, node->second_var, node->second_elem);
}

int check_second_variable(const Context& cx, const Func* node, func_scope_flags f) {
  const int32_t c = node->second_var;
  // Unlike the first variable, the second may not have a negative element even when it is a layer.
  // It has no index variable either, so its element is constant and is tested against the size
  // where that is known.
  if (node->second_elem < 0) return fail("Invalid second variable for bivariate function");
  const auto t = cx.format(c, node->second_elem, 0, 0);
  if (!check_scope(cx, c, f, false, "Second Variable", t.text)) return 0;
  return check_reference(cx, "Invalid Expression Second Variable", c, node->second_elem, true, 0,
                         0);
}

// An absent coefficient gives false and leaves *v alone, so rules of the form "coef(...) && a ==
// 0.0" pass when the coefficient was not supplied. A negative coef_count also counts as absent for
// any index from 0 up.
bool coef(const Func* node, int32_t i, double* v) {
  if (!node->coefs || i >= node->coef_count) return false;
  *v = node->coefs[i];
  return true;
}

// The per-kind coefficient rules.
int check_coefficients(const Context& cx, const Func* node) {
  const Registry* reg = cx.registry;
  double a = 0.0;
  double b = 0.0;
  switch (node->kind) {
    case FUNC_WEIBULL:
      if (coef(node, 1, &a) && a == 0.0) return fail("Value for Weibull distribution cannot be 0");
      break;
    // An empty class list is refused unless form is 1. Negative counts, which validate_node allows
    // for the two classified kinds, pass here.
    case FUNC_CLASSIFIED_DIST_SIMPLE:
      if (node->coef_count == 0 && node->form != 1)
        return fail("Classified distribution must have at least one class");
      break;
    case FUNC_CLASSIFIED_DIST:
      // The counts are compared only when there are positive coefficients and some sub-functions:
      // 3 classes go with a sub_count of 3 or -3, but not 2. Either one may be missing, though not
      // both.
      if (node->coef_count > 0 && node->sub_count != 0 &&
          count_of(node->sub_count) != node->coef_count)
        return fail(
            "Classified distribution must have the same number of classes and sub-functions");
      if (node->coef_count == 0 && node->sub_count == 0)
        return fail("Classified distribution must have at least one class");
      break;
    case FUNC_LOG:
      if (coef(node, 0, &a) && a == 0.0)
        return fail("First coefficient (multiplier) of log function cannot be 0");
      break;
    case FUNC_RESPONSE:
      if (coef(node, 2, &a) && a == 0.0)
        return fail("Third coefficient (decline rate) of response function cannot be 0");
      break;
    case FUNC_MODULO:
      if (coef(node, 0, &a) && a == 0.0)
        return fail("First coefficient (class size) of modulo function cannot be 0");
      if (node->coef_count >= 2 && coef(node, 1, &b) && b == 0.0)
        return fail("Second coefficients (divisor) of modulo function cannot be 0");
      break;
    case FUNC_SETAT:
    case FUNC_SETAT_RANDOM:
      // The mask is a double tested as a range from 0 up to but excluding 3. Coefficient 1 holds
      // it here, whereas SetRange keeps it in coefficient 0.
      if (coef(node, 1, &a) && (a < 0.0 || a >= 3.0))
        return fail("Second coefficients (MaskType) of SetAT function must be 0, 1 or 2");
      break;
    case FUNC_SETRANGE:
      if (coef(node, 0, &a) && (a < 0.0 || a >= 3.0))
        return fail("MaskType of SetRange function must be 0, 1 or 2");
      break;
    case FUNC_LOOKUP_VALUES:
      if (node->coef_count == 0)
        return fail("there must be at least one value for a lookup table (file may be missing)");
      break;
    case FUNC_LOOKUP_FUNCTIONS:
      if (node->coef_count == 0)
        return fail("there must be at least one value for a lookup table (file may be missing)");
      // Here sub_count keeps its sign, unlike in the classified distribution: a table of 4 values
      // needs a sub_count of exactly 4, and -4 is refused.
      if (count_of(node->coef_count) != node->sub_count)
        return fail("number of classes and values for a lookup table must be the same");
      break;
    case FUNC_RESIZE:
      if (!is_global_code(reg, node->first_var))
        return fail("Variable for RESIZE function must be a gobal variable");
      break;
    case FUNC_NORMAL_PDF:
    case FUNC_NORMAL_CDF:
    case FUNC_LOG_NORMAL_PDF:
    case FUNC_LOG_NORMAL_CDF:
    case FUNC_NORMAL_TEMPORAL_PDF:
    case FUNC_LOG_NORMAL_TEMPORAL_PDF:
      if (coef(node, 1, &a) && a == 0.0)
        return fail("Standard deviation of normal cumulative distribution functions cannot be 0");
      break;
    case FUNC_SKEWED_NORMAL_PDF:
    case FUNC_SKEWED_NORMAL_CDF:
    case FUNC_SKEWED_NORMAL_TEMPORAL_PDF:
      if ((coef(node, 1, &a) && a == 0.0) || (coef(node, 2, &b) && b == 0.0))
        return fail(
            "Standard deviation and step size of skewed normal distribution functions cannot be 0");
      break;
    case FUNC_OUTPUT_RECORD:
      if (node->first_var != VAR_CODE_OUTPUTS)
        return fail("Variable for OUTPUT RECORD function must be an Output or Display");
      break;
    case FUNC_HISTOGRAM:
      // A SOURCE layer is refused as well, since its negative code is below firstLayerCode. The
      // second variable is the first_var of the first sub-function, which has to be a global.
      if (node->first_var < reg->firstLayerCode)
        return fail("First variable for HISTOGRAM function must be a layer");
      if (node->subs && node->sub_count > 0 && !is_global_code(reg, node->subs[0].first_var))
        return fail("Second variable for HISTOGRAM function must be a gobal variable");
      break;
    case FUNC_RELATION:
      if (node->coef_count != node->sub_count)
        return fail("Relation functions must have an equal number of operators and sub-functions");
      break;
    case FUNC_REGION_CENTRED:
      // Both distances must be present for the comparison, and equal ones pass: 5 and 5 are
      // accepted, 6 and 5 are not.
      if (coef(node, 0, &a) && coef(node, 1, &b) && a > b)
        return fail(
            "Minimum distance of region centred  function cannot be greater that the maximum "
            "distance");
      break;
    default: break;
  }
  return 1;
}

int validate_node(const Context& cx, Func* node, func_scope_flags f);

// This closes the recursion: the assignments of a block go through the public entry point, which
// calls validate_node on their expressions, and these may contain further blocks. Expressions that
// pass there are also optimised, while the enclosing tree is still being checked.
int validate_list(const Context& cx, AssignmentList* list, func_scope_flags f) {
  return func_validate_assignments(cx.registry, list, f, cx.local_names, cx.local_count, cx.agent);
}

// Flags for what lies inside the node, validating the lists of the block kinds on the way.
int inner_scope(const Context& cx, Func* node, func_scope_flags* flags) {
  func_scope_flags f = *flags;
  const int k = node->kind;
  // Null when the node has no sub-functions, so the region test below needs only one check.
  const Func* sub0 = node->subs && node->sub_count != 0 ? &node->subs[0] : nullptr;
  switch (k) {
    case FUNC_COMBINE_OVER_REGION:
    case FUNC_OVER_REGION:
      // The region sits in the first sub-function, but the rights it brings are needed by its
      // siblings and by the node's own list, so they are added at this level. The tests rely on
      // the order of the kinds, with the least cost path kinds at the end of the range.
      if (sub0 && sub0->kind >= FUNC_REGION_CENTRED &&
          sub0->kind <= FUNC_REGION_LEAST_COST_PATH_2) {
        f |= SCOPE_UNWRAPPED;
        if (sub0->kind >= FUNC_REGION_LEAST_COST_PATH) f |= SCOPE_SYS_TMP;
      }
      // The list is checked after the flags are extended, so its assignments may use what the
      // region provides. FUNC_COMBINE_OVER_REGION only passes the flags down to its sub-functions.
      if (k == FUNC_OVER_REGION && !validate_list(cx, node->list, f)) return 0;
      break;
    case FUNC_OVER_INDEX:
      // The flag is set before the list is checked; in the other order an assignment reading the
      // index variable would be refused.
      f |= SCOPE_INDEX;
      if (!validate_list(cx, node->list, f)) return 0;
      break;
    case FUNC_AT_LOCATION:
      f = scope_location_swap(f);
      if (!validate_list(cx, node->list, f)) return 0;
      break;
    case FUNC_WHILE:
      if (!validate_list(cx, node->list, f)) return 0;
      break;
    case FUNC_SWITCH:
      // The lists belong to the sub-functions from the second on, so the loop starts at 1. The
      // sub-functions themselves are checked later by validate_node.
      for (int32_t i = 1; node->subs && i < count_of(node->sub_count); ++i)
        if (!validate_list(cx, node->subs[i].list, f)) return 0;
      break;
    case FUNC_DECISION_IF:
      if (!validate_list(cx, node->list, f)) return 0;
      // The second list hangs on sub-function 1 and exists only when there are at least two; with
      // fewer, the node's own list is the only one checked.
      if (node->subs && count_of(node->sub_count) >= 2 && !validate_list(cx, node->subs[1].list, f))
        return 0;
      break;
    case FUNC_REGION_WHOLE_MAP:
    case FUNC_REGION_RECT:
    case FUNC_REGION_VECTOR:
    case FUNC_REGION_LOCATION_LIST: f = scope_location_swap(f); break;
    case FUNC_REGION_CENTRED:
    case FUNC_REGION_COST_SURFACE: f = scope_location_swap(f) | SCOPE_UNWRAPPED; break;
    case FUNC_REGION_LEAST_COST_PATH:
    case FUNC_REGION_LEAST_COST_PATH_2:
      f = scope_location_swap(f) | SCOPE_UNWRAPPED | SCOPE_SYS_TMP;
      break;
    case FUNC_INDEX_SEQUENCE: f |= SCOPE_INDEX; break;
    default: break;
  }
  *flags = f;
  return 1;
}

// Checks run from the node inwards: form, own variables, region position, coefficients, block
// lists, then the sub-functions. The node is not optimised here; whoever started the walk does
// that after the whole tree has passed.
int validate_node(const Context& cx, Func* node, func_scope_flags f) {
  const int k = node->kind;
  if (!func_kind_valid(k)) return fail("Invalid function identifier", "Func");
  // Once this passes, a nonzero sub_count guarantees subs and a positive coef_count guarantees
  // coefs, which the loops below depend on. Only the two classified kinds may have a negative
  // coef_count.
  if ((node->coef_count < 0 && k != FUNC_CLASSIFIED_DIST_SIMPLE && k != FUNC_CLASSIFIED_DIST) ||
      (node->coef_count > 0 && !node->coefs) || (node->sub_count != 0 && !node->subs))
    return fail("inconsistent expression", "Func");
  // A histogram must have a layer as its first variable, so the ban on layers is lifted before
  // that variable is checked. The change also reaches its sub-functions.
  if (k == FUNC_HISTOGRAM) f &= ~SCOPE_NO_LAYER;
  if (k == FUNC_MATRIX_SORT) f |= SCOPE_INDEX;
  if (first_variable_used(node) && !check_first_variable(cx, node, f)) return 0;
  if (k >= 125 && k <= 138 && node->sub_count == 0 && !check_second_variable(cx, node, f)) return 0;
  const int32_t n = count_of(node->sub_count);
  // A region is accepted only as sub-function 0 of a kind from FUNC_SUM to FUNC_DECISION_IF, so
  // the swap happens at most once. It changes f itself and thus holds for all the sub-functions
  // and the block's lists. With SCOPE_ANY_REGION_POSITION both the rule and the swap are skipped.
  if (!(f & SCOPE_ANY_REGION_POSITION)) {
    for (int32_t i = 0; i < n; ++i) {
      if (!func_kind_is_region(node->subs[i].kind)) continue;
      if (i != 0 || k < FUNC_SUM || k > FUNC_DECISION_IF)
        return fail(
            "Region functions are only valid as the first function of an nvariate function");
      f = scope_location_swap(f);
    }
  }
  if (!check_coefficients(cx, node)) return 0;
  if (!inner_scope(cx, node, &f)) return 0;
  for (int32_t i = 0; i < n; ++i) {
    // Each sub-function starts from a fresh copy, so an index right given to one does not reach
    // the next. In an output record with coefficients 0, -1 and 2, sub-function 1 gets no added
    // right and sub-function 2 may read the index.
    func_scope_flags fi = f;
    double c = 0.0;
    if (k == FUNC_OUTPUT_RECORD && i >= 1 && coef(node, i, &c) && c >= 0.0) fi |= SCOPE_INDEX;
    if (!validate_node(cx, &node->subs[i], fi)) return 0;
  }
  // This applies whether or not first_variable_used counts the variable. It comes last, so a
  // refusal inside a sub-function is reported before it.
  if (node->first_var == VAR_CODE_OUTPUTS && k != FUNC_OUTPUT_RECORD && k != FUNC_ASSERT_IN_RANGE)
    return fail("Output file variables can only be used in OUTPUT RECORD functions");
  return 1;
}

// Messages of the target checks of one kind of list.
struct TargetWords {
  const char* layer;
  const char* source;
  const char* cell;
  const char* source_cell;
  const char* opening;
  const char* event;
};

constexpr TargetWords kPreliminaryWords = {
    "Invalid Preliminary Assignment Variable: %s. Layer or location variables not permitted here.",
    "Invalid Preliminary Assignment Variable: %s. SOURCE Layer or SOURCE location variables not "
    "permitted here.",
    "Invalid Preliminary Assignment Variable: %s. Cell variables not permitted here.",
    "Invalid Preliminary Assignment Variable: %s. SOURCE Cell variables not permitted here.",
    "Invalid Preliminary Assignment Variable: %s. Opening variables not permitted here.",
    "Invalid Preliminary Assignment Variable: %s. Event variables not permitted here.",
};

constexpr TargetWords kPreliminaryAgentWords = {
    kPreliminaryWords.layer,
    kPreliminaryWords.source,
    "Invalid Preliminary Assignment Variable: %s. Agent variables not permitted here.",
    "Invalid Preliminary Assignment Variable: %s. SOURCE Agent variables not permitted here.",
    kPreliminaryWords.opening,
    kPreliminaryWords.event,
};

constexpr TargetWords kConsequentWords = {
    "Invalid Consequent Assignment Variable: %s. Layer or location variables not permitted here.",
    "Invalid Consequent Assignment Variable: %s. SOURCE Layer or SOURCE location variables not "
    "permitted here.",
    "Invalid Consequent Assignment Variable: %s. Cell variables not permitted here.",
    "Invalid Consequent Assignment Variable: %s. SOURCE Cell variables not permitted here.",
    "Invalid Consequent Assignment Variable: %s. Opening variables not permitted here.",
    "Invalid Consequent Assignment Variable: %s. Event variables not permitted here.",
};

// The structural checks of assignment i's target: a code inside the registry (target and
// index variable), no negative element below the layers, a stride of at least 1, and a
// constant element inside the target where its size is known.
bool target_sound(const Registry* reg, const AssignmentList* list, int32_t i) {
  const int32_t code = list->target_vars[i];
  const int32_t element = list->target_elems[i];
  // The index variable gets the same range test as the target; its 0, meaning none, passes.
  if (abs_code(code) > last_code(reg) || abs_code(list->index_vars[i]) > last_code(reg))
    return false;
  // The magnitude is used, so SOURCE layers may have a negative element as well as plain layers.
  if (element < 0 && abs_code(code) < reg->firstLayerCode) return false;
  if (list->target_strides[i] < 1) return false;
  if (list->index_vars[i] == 0 && element >= 0) {
    const int64_t size = known_size(reg, code);
    if (size >= 0 && element >= size) return false;
  }
  return true;
}

// The permission checks of assignment i's target; 1 when it may be assigned.
int target_permitted(const Context& cx, const AssignmentList* list, int32_t i, func_scope_flags f,
                     const TargetWords& words) {
  const int32_t code = list->target_vars[i];
  int32_t element = list->target_elems[i];
  // Negative elements are turned into positions for the message only: -1 becomes 0 and -3 becomes
  // 2. The assignment itself is not changed.
  if (element < 0) element = -element - 1;
  const auto t = cx.format(code, element, list->index_vars[i], element);
  const char* refused = nullptr;
  // Only the location is refused here. A layer target passes even under SCOPE_NO_LAYER, and
  // expression_scope then lifts that ban for its expression.
  if ((f & SCOPE_NO_LAYER) && code == VAR_CODE_LOCATION) refused = words.layer;
  else if ((f & SCOPE_NO_SOURCE) && (code == VAR_CODE_SOURCE_LOCATION || code < 0))
    refused = words.source;
  else if ((f & SCOPE_NO_CELL) && code == VAR_CODE_CELL_VARS) refused = words.cell;
  else if ((f & SCOPE_NO_SOURCE_CELL) && code == VAR_CODE_SOURCE_CELL_VARS)
    refused = words.source_cell;
  else if ((f & SCOPE_NO_OPENING) && code == VAR_CODE_CLUSTER_VARS) refused = words.opening;
  else if ((f & SCOPE_NO_EVENT) && (code == VAR_CODE_EVENT_VARS || code == VAR_CODE_EVENT_ID))
    refused = words.event;
  return refused ? failf(nullptr, refused, t.text) : 1;
}

// Asked only when the count is positive, so an empty list may leave its arrays null.
bool arrays_present(const AssignmentList* list) {
  return list->expressions && list->target_vars && list->target_elems && list->index_vars &&
         list->target_strides && list->index_strides;
}

// Flags for an assignment's expression: a layer target lets it read layers.
func_scope_flags expression_scope(const Registry* reg, int32_t target, func_scope_flags f) {
  return is_layer_code(reg, target) ? (f & ~SCOPE_NO_LAYER) : f;
}

// Messages of one list of a cell expression.
struct ListWords {
  const TargetWords* targets;
  const char* bad_target;
  const char* bad_expression;
  const char* bad_optimize;
};

int validate_ce_list(const Context& cx, AssignmentList* list, func_scope_flags f,
                     const ListWords& words) {
  // The arrays are read without a null test, since ce_validate has already checked them. Each
  // expression is optimised as soon as it passes, so when assignment 2 is refused, 0 and 1 have
  // already been changed in place.
  for (int32_t i = 0; i < list->count; ++i) {
    if (!target_sound(cx.registry, list, i)) return fail(words.bad_target, "CE");
    if (!target_permitted(cx, list, i, f, *words.targets)) return 0;
    Func* e = &list->expressions[i];
    if (!validate_node(cx, e, expression_scope(cx.registry, list->target_vars[i], f)))
      return fail(words.bad_expression);
    if (!func_optimize(e)) return fail(words.bad_optimize);
  }
  return 1;
}

}  // namespace

int func_validate(const Registry* registry, Func* node, func_scope_flags flags,
                  FuncLocalNames local_names, int32_t local_count, int agent) {
  if (!registry || !node) return fail("inconsistent expression", "Func");
  const Context cx{registry, local_names, local_count, agent};
  // The root is checked but not optimised here; only the assignment lists of blocks inside it are
  // optimised on the way.
  return validate_node(cx, node, flags);
}

int func_validate_assignments(const Registry* registry, AssignmentList* list,
                              func_scope_flags flags, FuncLocalNames local_names,
                              int32_t local_count, int agent) {
  if (!list) return 1;
  if (list->count < 0 || (list->count > 0 && !arrays_present(list)))
    return failf("Func", "Function: Invalid Number of Sub-Assignments: %d", list->count);
  const Context cx{registry, local_names, local_count, agent};
  // There is no consequent wording for blocks, so a block nested in a consequent expression also
  // speaks of a preliminary assignment.
  const TargetWords& words = agent == 1 ? kPreliminaryAgentWords : kPreliminaryWords;
  for (int32_t i = 0; i < list->count; ++i) {
    if (!target_sound(registry, list, i))
      return failf(nullptr, "Invalid Assignment Variable in Sub-expression: %d", i);
    if (!target_permitted(cx, list, i, flags, words)) return 0;
    Func* e = &list->expressions[i];
    if (!validate_node(cx, e, expression_scope(registry, list->target_vars[i], flags)))
      return failf(nullptr, "Invalid sub-expressions: %d", i);
    if (!func_optimize(e)) return failf(nullptr, "Problem optimizing sub-expression: %d", i);
  }
  return 1;
}

int ce_validate(CellExpression* ce, func_scope_flags flags, func_scope_flags consequent_flags,
                int agent) {
  // The registry comes first because the later checks index its entries by code. All counts and
  // arrays are then checked before the first expression, so a bad count leaves every expression
  // unchanged.
  if (!ce || registry_validate(ce->registry) != 1)
    return fail("Cell Expression: Invalid Registry", "CE");
  const Registry* reg = ce->registry;
  if (ce->local_count < 0 || (ce->local_count > 0 && !ce->local_names))
    return failf("CE", "Cell Expression: Invalid Number of LocalVariables: %d", ce->local_count);
  if (ce->preliminary.count < 0)
    return failf("CE", "Cell Expression: Invalid Number of Pre-Assignments: %d",
                 ce->preliminary.count);
  if (ce->preliminary.count > 0 && !arrays_present(&ce->preliminary))
    return failf("CE", "Cell Expression: Invalid Number of Assignments: %d", ce->preliminary.count);
  if (ce->consequent.count < 0)
    return failf("CE", "Invalid Number of Post-Assignments: %d", ce->consequent.count);
  if (ce->consequent.count > 0 && !arrays_present(&ce->consequent))
    return failf("CE", "Invalid Number of Assignments: %d", ce->consequent.count);

  const Context cx{reg, ce->local_names, ce->local_count, agent};
  // The main expression may read SOURCE cell variables even when flags forbids them, unless
  // SCOPE_MAIN_NO_SOURCE_CELL is also set. The preliminary list keeps the flags as given.
  func_scope_flags main_flags = flags & ~SCOPE_NO_SOURCE_CELL;
  if (flags & SCOPE_MAIN_NO_SOURCE_CELL) main_flags |= SCOPE_NO_SOURCE_CELL;
  if (!validate_node(cx, &ce->main, main_flags)) return fail("Invalid main expression of property");
  if (!func_optimize(&ce->main)) return fail("Problem optimizing main expression of property");
  // The region is optional and may always read SOURCE cell variables. As the root of its own tree
  // it is not subject to the position rule, which a parent node applies to its sub-functions.
  if (ce->region) {
    if (!validate_node(cx, ce->region, flags & ~SCOPE_NO_SOURCE_CELL))
      return fail("Invalid region function of property");
    if (!func_optimize(ce->region)) return fail("Problem optimizing region function of property");
  }
  // The cell expression's own target messages always use the cell wording.
  static constexpr ListWords kPreliminary = {
      &kPreliminaryWords, "Invalid Preliminary Assignment Variable",
      "Invalid preliminary expression of property",
      "Problem optimizing preliminary expression of property"};
  static constexpr ListWords kConsequent = {&kConsequentWords,
                                            "Invalid Consequent Assignment Variable",
                                            "Invalid consequent expression of property",
                                            "Problem optimizing consequent expression of property"};
  if (!validate_ce_list(cx, &ce->preliminary, flags, kPreliminary)) return 0;
  if (!validate_ce_list(cx, &ce->consequent, consequent_flags, kConsequent)) return 0;
  return 1;
}
