// Variable references: names checked against the registry, local variables made on first
// assignment, indices, SOURCE and UNWRAPPED, and references used as values.
#include <climits>
#include <cmath>
#include <cstring>

#include "expr/func_wrap.h"
#include "lang/lse_parse_state.h"
#include "raster/global_var.h"
#include "runtime/registry.h"

namespace {

constexpr int kLocation = 0;  // system variable 0, as registry_find gives it

// Identifiers below this count are registry entries. System variables start at it, and locals
// start LSE_LOCAL_ID_OFFSET above it, so a comparison with this count tells a registry entry from
// the rest.
int defined(const LseParser* lp) { return lp->registry ? lp->registry->numDefinedVars : 0; }

// A zero read context means that the name being read is an assignment target. An index is read
// with the counter raised, so the index actions lower it before they ask this question about the
// name itself.
bool in_target(const LseParser* lp) { return lp->read_context == 0; }

// Converting NaN or an out-of-range double to int is undefined in C++, so NaN gives 0 and large
// values stop at the int limits. Fractions are cut towards zero: 2.9 gives 2 and -0.5 gives 0.
int truncated(double v) {
  if (!(v == v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

bool is_constant(const Func& f) { return f.kind == FUNC_CONSTANT && f.coef_count >= 1; }
bool is_linear(const Func& f) {
  return f.kind == FUNC_LINEAR && f.coef_count >= 2 && f.sub_count == 0;
}
// True for 1.0 * x + 0.0 with multiplier 1, whose value is x itself. Such an index can be stored
// as the node's second variable and needs no sub-expression.
bool is_unscaled_variable(const Func& f) {
  return is_linear(f) && f.coefs[0] == 1.0 && f.coefs[1] == 0.0 && f.multiplier == 1.0;
}

// The top node of the current stack level, counted from the top (0 the top itself).
Func* stack_top(LseParser* lp, int from_top) {
  // There is no bounds check: the current level must hold more than from_top nodes.
  return &lp->stack[lp->level_base + lp->level_counts[lp->level] - 1 - from_top];
}

// Callers that move a node off the stack first reset its slot with func_init, so the func_free
// here does not release what the reference now owns.
void pop_slots(LseParser* lp, int n) {
  for (int i = 0; i < n; ++i) {
    func_free(stack_top(lp, 0));
    --lp->level_counts[lp->level];
  }
}

// A member of a multi-channel layer (registered as several single-value entries).
bool is_layer_member(const RegistryEntry& e) {
  return e.varType == REG_VAR_LAYER && e.subIndex < 0;
}

// Entries of the multi-channel layer from the named member on.
int members_from(const Registry* reg, int index) {
  // The first member holds minus the member count in subIndex and the later ones hold -1, so the
  // walk goes back until it meets the count. With -3, -1, -1 at entries 10 to 12, index 11 gives
  // first 10, count 3 and a result of 10 + 3 - 11 = 2.
  int first = index;
  while (first > 0 && reg->entries[first].subIndex == -1 &&
         reg->entries[first - 1].varType == REG_VAR_LAYER && reg->entries[first - 1].subIndex < 0)
    --first;
  const int count = -reg->entries[first].subIndex;
  return first + count - index;
}

// Locals and system variables lie at or above the defined count and have no entry to mark, so the
// range test passes over them.
void use_flags(LseParser* lp, int index) {
  if (index >= 0 && index < defined(lp))
    lp->registry->entries[index].usageFlags |= in_target(lp) ? REG_USAGE_ASSIGNED : REG_USAGE_READ;
}

// Fills node's first variable from the identifier, for reading or for assignment.
void resolve(LseParser* lp, Func* node, int id, int element) {
  int code, elem, stride;
  if (in_target(lp)) {
    lse_resolve_assign_var(lp, id, element, &code, &elem, &stride);
    node->location_slot = 0;
  } else {
    int source = 0;
    lse_resolve_source_var(lp, id, element, &code, &elem, &stride, &source);
    node->location_slot = source ? 1 : 0;
  }
  node->first_var = code;
  node->first_elem = elem;
  node->stride = stride;
  // Remembers that a node now holds a layer code, since registering a global later would move
  // those codes.
  if (code < 0 || (lp->registry && code >= lp->registry->firstLayerCode))
    lp->layer_codes_used = true;
}

// A new reference on the reference stack: a VARIABLE node with subs sub-expressions.
LseRef* new_ref(LseParser* lp, int subs) {
  // The count goes up only after the node has been created, so a failed call leaves the reference
  // stack as it was.
  if (lp->ref_count >= LSE_MAX_REFS) {
    lse_errorf(lp, "Too many nested statements (at most %d)", LSE_MAX_REFS);
    return nullptr;
  }
  LseRef* r = &lp->refs[lp->ref_count];
  func_init(&r->node);
  if (func_create(&r->node, FUNC_VARIABLE, 0, subs) < 0) {
    lse_errorf(lp, "Out of memory");
    return nullptr;
  }
  r->indexed = 0;
  r->constant = nullptr;
  ++lp->ref_count;
  return r;
}

int undefined(LseParser* lp, const char* name) {
  return lse_errorf(lp, "Variable: %s is undefined", name);
}

// A new local variable of that name; its identifier, or -1 after a message that stops.
int make_local(LseParser* lp, const char* name) {
  if (lp->local_count >= LSE_MAX_LOCALS)
    return lse_errorf(lp, "Too many local variables (at most %d)", LSE_MAX_LOCALS);
  if (std::strlen(name) > FUNC_NAME_SIZE - 1)
    return lse_errorf(lp, "Local variable name too long (at most %d characters): %.80s",
                      FUNC_NAME_SIZE - 1, name);
  const int k = lp->local_count++;
  std::memcpy(lp->locals[k], name, std::strlen(name) + 1);
  // A registry that already has this many locals needs no new one. Registration may re-create the
  // registry, hence the address of the pointer; callers must not keep an older registry pointer
  // across this call.
  if (lp->registry && lp->registry->numLocals < lp->local_count &&
      registry_register_variable(&lp->registry, name, REG_VAR_LOCAL, REG_CONTAINER_PLAIN, 1, 1, 1,
                                 0) < 0) {
    // This sets the error flag but does not leave the function: the name is in the table and its
    // identifier is still returned.
    lse_yyerror(lp, &lp->scan, "Cannot add local variable");
  }
  // With 20 defined variables, the third local (k = 2) gets identifier 20 + 9 + 2 = 31.
  return defined(lp) + LSE_LOCAL_ID_OFFSET + k;
}

// The checks and the node of name[i] and SOURCE name[i]; i is the top stack slot.
int index_reference(LseParser* lp, const char* name, bool source) {
  // This must come before in_target is asked, or an indexed assignment target would be taken for a
  // read.
  --lp->read_context;  // the index was read in read context
  const bool target = in_target(lp) && !source;

  int index = lse_lookup_variable(lp, name);
  CGlobalVar* constant = source ? nullptr : lse_lookup_global_constant(lp, name);
  const int n = defined(lp);
  if (index < 0) return undefined(lp, name);
  if (source) {
    if (index >= n || lp->registry->entries[index].varType != REG_VAR_LAYER)
      return lse_errorf(lp, "The indexed SOURCE keyword is only valid for layers");
  } else if (index >= n || lp->registry->entries[index].varCode < VAR_CODE_FIRST_GLOBAL) {
    return lse_errorf(lp, "Vector variable must be either global or raster: %s", name);
  }
  const RegistryEntry& e = lp->registry->entries[index];
  const bool member = is_layer_member(e);
  Func* i = stack_top(lp, 0);
  // Index 0 on a single-value variable means the variable itself and is accepted. Layer members
  // are exempt because each is an entry of its own, and the index steps from one to the next.
  if (e.numChannels <= 1 && !member && is_constant(*i) && i->coefs[0] != 0.0)
    return lse_errorf(lp, "Index specified for single-channel variable: %s", name);
  if (target && registry_is_constant(lp->registry, name))
    return lse_errorf(lp, "Cannot assign global constant: %s", name);

  // A constant index on a layer member moves index to another entry; the named entry is kept for
  // the usage flags of a SOURCE reference.
  const int named = index;
  int element = member ? -1 : 0;
  // A constant or a bare variable fits in the node's own fields. In assert mode a bare variable
  // becomes a sub-expression as well, because the range check needs a node to wrap.
  const bool computed = !is_constant(*i) && !(is_unscaled_variable(*i) && !lp->assert_mode);
  LseRef* r = new_ref(lp, computed ? 1 : 0);
  if (!r) return -1;
  r->indexed = 1;
  r->constant = constant;
  Func* node = &r->node;
  if (is_constant(*i)) {
    const int k = truncated(i->coefs[0]);
    // Without a globals map, the index of an ordinary variable is not range-checked here. A layer
    // member is checked in either case, since index + k must stay within its layer.
    if ((lp->globals && (k < 0 || (k >= e.numChannels && e.subIndex >= 0))) ||
        (member && (k < 0 || k >= members_from(lp->registry, index))))
      return lse_errorf(lp, "Undefined index specified for variable: %s[%d]", name, k);
    if (member) {
      // For members the index selects the entry: name[1] on the member at entry 11 becomes entry
      // 12, element 0.
      index += k;
      element = 0;
    } else {
      element = k;
    }
    // The complement marks a SOURCE identifier. It is negative even for entry 0 (~0 is -1), which
    // a plain minus sign could not show.
    resolve(lp, node, source ? ~index : index, element);
  } else if (!computed) {
    resolve(lp, node, source ? ~index : index, element);
    node->second_var = i->first_var;
    node->second_elem = i->first_elem;
  } else {
    resolve(lp, node, source ? ~index : index, element);
    // The sub-expression takes over the index node; resetting the slot keeps pop_slots from
    // freeing it a second time.
    node->subs[0] = *i;
    func_init(i);
    node->second_var = 1;
  }
  // In target context resolve sets the location slot to 0, so it has to be set after that call.
  if (source) node->location_slot = 1;
  if (lp->assert_mode && node->sub_count > 0)
    func_wrap_assert(&node->subs[0], 2, index, lp->record_name,
                     lse_property_name(lp, lp->property));
  use_flags(lp, source ? named : index);
  pop_slots(lp, 1);
  return 1;
}

}  // namespace

int lse_ref_name(LseParser* lp, const char* name) {
  int index = lse_lookup_variable(lp, name);
  CGlobalVar* constant = lse_lookup_global_constant(lp, name);
  // Tested before the lookup result is used, so a constant's name is refused as a target and does
  // not become a local.
  if (in_target(lp) && registry_is_constant(lp->registry, name))
    return lse_errorf(lp, "Cannot assign global constant/macro: %s", name);
  if (index < 0) {
    // Only an assignment may introduce a name; reading one that was never assigned is an error.
    if (!in_target(lp)) return undefined(lp, name);
    index = make_local(lp, name);
    if (index < 0) return -1;
  }
  LseRef* r = new_ref(lp, 0);
  if (!r) return -1;
  r->constant = constant;
  resolve(lp, &r->node, index, 0);
  // Read after make_local, which may have replaced the registry.
  const Registry* reg = lp->registry;
  if (!in_target(lp) && reg && index >= reg->outputStart &&
      index < reg->outputStart + reg->numOutputs)
    lp->current_output = index;
  use_flags(lp, index);
  return 1;
}

int lse_ref_index(LseParser* lp, const char* name) { return index_reference(lp, name, false); }

int lse_ref_source_index(LseParser* lp, const char* name) {
  return index_reference(lp, name, true);
}

// Handles name[r,c]: the row lies below the column on the stack, and L is the number of values in
// a row. The pair becomes the single element index r * L + c, folded as far as the two expressions
// allow.
int lse_ref_table(LseParser* lp, const char* name) {
  --lp->read_context;
  int index = lse_lookup_variable(lp, name);
  CGlobalVar* constant = lse_lookup_global_constant(lp, name);
  const int n = defined(lp);
  if (index < 0) return undefined(lp, name);
  if (index >= n || lp->registry->entries[index].varCode < VAR_CODE_FIRST_GLOBAL)
    return lse_errorf(lp, "Array variable must be either global or raster: %s", name);
  const RegistryEntry& e = lp->registry->entries[index];
  Func* r = stack_top(lp, 1);
  Func* c = stack_top(lp, 0);
  if (e.numChannels < 2 && is_constant(*r) && r->coefs[0] != 0.0)
    return lse_errorf(lp, "Index specified for single-channel variable: %s", name);
  const int L = truncated(e.lowerBound);
  if (L == 1 && is_constant(*c) && c->coefs[0] != 0.0) {
    return lse_errorf(lp,
                      "Fatal Error: two indices specified for a one index global "
                      "variable/constant : %s",
                      name);
  }
  if (in_target(lp) && registry_is_constant(lp->registry, name))
    return lse_errorf(lp, "Cannot assign global constant: %s", name);

  const long long channels = e.numChannels;
  LseRef* ref = nullptr;
  if (is_constant(*r) && is_constant(*c)) {
    const int R = truncated(r->coefs[0]);
    const int C = truncated(c->coefs[0]);
    // The test asks for the whole row to exist. With L = 4, row 2 needs 4 * 3 - 1 = 11 to be below
    // the channel count, so at least 12 channels.
    if (lp->globals &&
        (R < 0 || C < 0 || static_cast<long long>(L) * (R + 1LL) - 1 >= channels || C >= L))
      return lse_errorf(lp, "Undefined index specified for variable: %s[%d,%d]", name, R, C);
    // Worked out in 64 bits and then checked against int, because without a globals map nothing
    // has limited R and C yet. Row 2, column 3 with L = 4 gives element 11.
    const long long element = C + static_cast<long long>(R) * L;
    if (element < INT_MIN || element > INT_MAX)
      return lse_errorf(lp, "Undefined index specified for variable: %s[%d,%d]", name, R, C);
    if (!(ref = new_ref(lp, 0))) return -1;
    resolve(lp, &ref->node, index, static_cast<int>(element));
  } else if (is_constant(*r) && is_linear(*c) && !lp->assert_mode) {
    const int R = truncated(r->coefs[0]);
    if (lp->globals && (R < 0 || static_cast<long long>(L) * (R + 1LL) - 1 >= channels))
      return lse_errorf(lp, "Undefined index specified for variable: %s[%d,-]", name, R);
    // In row 0 a bare column variable is already the element index, so it goes into the second
    // variable without a sub-expression.
    const bool plain = r->coefs[0] == 0.0 && r->multiplier == 1.0 && is_unscaled_variable(*c);
    if (!(ref = new_ref(lp, plain ? 0 : 1))) return -1;
    resolve(lp, &ref->node, index, 0);
    if (plain) {
      ref->node.second_var = c->first_var;
      ref->node.second_elem = c->first_elem;
    } else {
      // The row offset is folded into the column's constant term: row 2 with L = 4 turns 1 * x + 0
      // into 1 * x + 8.
      c->coefs[1] += std::floor(r->coefs[0]) * L;
      ref->node.subs[0] = *c;
      func_init(c);
      ref->node.second_var = 1;
    }
  } else if (is_linear(*r) && is_constant(*c)) {
    const int C = truncated(c->coefs[0]);
    if (lp->globals && (C < 0 || C >= L))
      return lse_errorf(lp, "Undefined index specified for variable: %s[%d,%d]", name, -1, C);
    if (!(ref = new_ref(lp, 1))) return -1;
    resolve(lp, &ref->node, index, 0);
    // Scales the row by L and adds the column: with L = 4, row x + 1 and column 3 become 4 * x +
    // 7, so x = 2 gives 15, which is row 3, column 3.
    r->coefs[0] *= L;
    r->coefs[1] = r->coefs[1] * L + std::floor(c->coefs[0]);
    ref->node.subs[0] = *r;
    func_init(r);
    ref->node.second_var = 1;
  } else {
    if (!(ref = new_ref(lp, 1))) return -1;
    resolve(lp, &ref->node, index, 0);
    Func sum;
    func_init(&sum);
    if (func_create(&sum, FUNC_SUM, 0, 2) < 0) return lse_errorf(lp, "Out of memory");
    // The general case keeps both expressions and adds them when evaluated, with the row scaled by
    // L through its multiplier.
    r->multiplier *= L;
    sum.subs[0] = *r;
    sum.subs[1] = *c;
    func_init(r);
    func_init(c);
    ref->node.subs[0] = sum;
    ref->node.second_var = 1;
  }
  ref->indexed = 1;
  ref->constant = constant;
  if (lp->assert_mode && ref->node.sub_count > 0)
    func_wrap_assert(&ref->node.subs[0], 2, index, lp->record_name,
                     lse_property_name(lp, lp->property));
  use_flags(lp, index);
  pop_slots(lp, 2);
  return 1;
}

int lse_ref_source(LseParser* lp, const char* name) {
  const int index = lse_lookup_variable(lp, name);
  const int n = defined(lp);
  int id;
  if (index == n + kLocation && index >= 0) {
    // Location has no registry entry, so its SOURCE form has an identifier of its own instead of a
    // complement.
    id = n + VAR_CODE_SOURCE_LOCATION;
  } else if (index < 0) {
    return undefined(lp, name);
  } else if (index < n && (lp->registry->entries[index].varCode >= lp->registry->firstLayerCode ||
                           lp->registry->entries[index].varCode == VAR_CODE_CELL_VARS)) {
    id = ~index;
  } else {
    return lse_errorf(lp,
                      "The SOURCE keyword is only valid for layers, cell variables and location");
  }
  LseRef* r = new_ref(lp, 0);
  if (!r) return -1;
  resolve(lp, &r->node, id, 0);
  // Repeated after resolve, which clears the slot when the reference is an assignment target.
  if (id < 0) r->node.location_slot = 1;
  if (index < n) use_flags(lp, index);
  return 1;
}

int lse_ref_unwrapped(LseParser* lp, const char* name) {
  const int index = lse_lookup_variable(lp, name);
  const int n = defined(lp);
  if (index != n + kLocation)
    return lse_errorf(lp, "The UNWRAPPED keyword is only valid for location");
  LseRef* r = new_ref(lp, 0);
  if (!r) return -1;
  // Filled in directly, without resolve: this code is fixed and depends on neither the registry
  // nor the read context.
  r->node.first_var = VAR_CODE_UNWRAPPED_LOCATION;
  r->node.first_elem = 0;
  return 1;
}

void lse_ref_pop(LseParser* lp, Func* out, int* indexed, CGlobalVar** constant) {
  // The reference stack must not be empty. The slot is reset after the copy, so the caller alone
  // owns the node and has to free it or pass it on.
  LseRef& r = lp->refs[--lp->ref_count];
  *out = r.node;
  func_init(&r.node);
  if (indexed) *indexed = r.indexed;
  if (constant) *constant = r.constant;
}

int lse_ref_value(LseParser* lp) {
  Func node;
  int indexed;
  CGlobalVar* constant;
  lse_ref_pop(lp, &node, &indexed, &constant);
  const int e = registry_index_of_code(lp->registry, node.first_var, node.first_elem);
  func_free(&lp->work);
  if (e >= 0 && e < defined(lp) &&
      lp->registry->entries[e].containerType == REG_CONTAINER_FUNCTION) {
    node.kind = FUNC_FUNCTION_CALL;
    // The indexed flag is needed for f[0], whose node fields look the same as those of a plain f.
    node.form = (node.second_var >= 1 || node.first_elem >= 1 || indexed) ? 1 : 0;
    lp->work = node;
    return 1;
  }
  // An indexed read stays a VARIABLE node. A computed index is passed on as index variable 0,
  // because second_var is then just the marker 1 and not a variable code.
  if (node.sub_count > 0 || node.second_var != 0) {
    node.stride =
        lse_indexed_read_stride(lp, node.stride, node.sub_count > 0 ? 0 : node.second_var);
    lp->work = node;
    return 1;
  }
  // A model constant without a variable index is replaced by its number here. The element is kept,
  // so a constant index into an array constant reads that element.
  if (constant) {
    const double v = constant->GetInitialValue(node.first_elem);
    func_free(&node);
    return lse_constant_node(lp, v);
  }
  Func linear;
  // A plain variable becomes 1.0 * x + 0.0, the form that is_unscaled_variable recognises when
  // this value is later used as an index.
  if (lse_linear_on(node, &linear) < 0) {
    func_free(&node);
    return lse_errorf(lp, "Out of memory");
  }
  func_free(&node);
  lp->work = linear;
  return 1;
}

int lse_linear_on(const Func& variable, Func* out) {
  func_init(out);
  if (func_create(out, FUNC_LINEAR, 2, 0) < 0) return -1;
  out->coefs[0] = 1.0;
  out->coefs[1] = 0.0;
  lse_take_variable_fields(out, variable);
  return 1;
}

int lse_indexed_read_stride(const LseParser* lp, int stride, int index_var) {
  // The evaluator reads the index variable with the node's stride too: a per-cell index (a
  // layer) needs 1; an index that is one value (a computed index, a global or a local)
  // leaves the stride to the indexed layer's values per cell.
  const bool per_cell =
      index_var < 0 || (lp->registry && index_var >= lp->registry->firstLayerCode);
  return per_cell ? 1 : stride;
}
