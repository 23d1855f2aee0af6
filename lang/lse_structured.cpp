// Operations on structured variables (SET, GRAPH, TREE, LIST): the operation name and operand
// count to a kind and form, the checks of the structured variable and of the record operands,
// and the node: sub-expression 0 the structured variable's reference, the further operands
// after it, with the record slot of the GET kinds left for "[=]" to fill.
#include "expr/func_kinds.h"
#include "lang/lse_node_helpers.h"
#include "lang/lse_parse_state.h"
#include "runtime/registry.h"

namespace {

// What a record operand is checked for.
enum Check : uint8_t {
  kNone,
  kAdd2,    // the record added by a two-operand name
  kAdd3,    // the record added or set by a three-operand name
  kFind,    // the record searched for
  kSort,    // the first sort record
  kSecond,  // the record of a four-operand name
  kLink,    // the edge record of INSERT LINK
  kSetOp,   // the other structured variable of UNION, INTERSECTION, SUBTRACT
};

struct OperandCheck {
  Check check;
  int8_t operand;  // 1 = the first operand after the structured variable
};

struct NameInfo {
  int16_t name;  // the entry's own name code: the table is in the order of LseStructName
  int16_t kind;
  int8_t form;
  bool link;      // a graph-edge name: form 1, graph only, edge widths
  int8_t count;   // operands after the structured variable
  bool reserved;  // sub-expression 1 is the record slot of a GET kind
  bool trailing;  // one empty sub-expression after the operands
  OperandCheck checks[2];
};

constexpr NameInfo kNames[] = {
    // One operand.
    {LSE_SV_REMOVE_ALL, FUNC_REMOVE_ALL, 0, false, 1, false, false, {}},
    {LSE_SV_REMOVE_ALL_LINKS, FUNC_REMOVE_ALL, 1, true, 1, false, false, {}},
    {LSE_SV_SIZE, FUNC_SIZE, 0, false, 1, false, false, {}},
    {LSE_SV_SIZE_LINKS, FUNC_SIZE, 1, true, 1, false, false, {}},
    {LSE_SV_IS_EMPTY, FUNC_IS_EMPTY, 0, false, 1, false, false, {}},
    {LSE_SV_IS_EMPTY_LINKS, FUNC_IS_EMPTY, 1, true, 1, false, false, {}},
    {LSE_SV_FIRST, FUNC_FIRST, 0, false, 1, false, false, {}},
    {LSE_SV_FIRST_LINK, FUNC_FIRST, 1, true, 1, false, false, {}},
    {LSE_SV_TAIL, FUNC_TAIL, 0, false, 1, false, false, {}},
    {LSE_SV_REMOVE_HEAD, FUNC_REMOVE_HEAD, 0, false, 1, false, false, {}},
    {LSE_SV_REMOVE_TAIL, FUNC_REMOVE_TAIL, 0, false, 1, false, false, {}},
    {LSE_SV_GET_HEAD, FUNC_GET_HEAD, 0, false, 1, true, false, {}},
    {LSE_SV_GET_TAIL, FUNC_GET_TAIL, 0, false, 1, true, false, {}},
    // Two operands.
    {LSE_SV_NEXT, FUNC_NEXT, 0, false, 2, false, false, {}},
    {LSE_SV_NEXT_DFS, FUNC_NEXT, 1, false, 2, false, false, {}},
    {LSE_SV_NEXT_POSTORDER_DFS, FUNC_NEXT, 2, false, 2, false, false, {}},
    {LSE_SV_NEXT_LINK, FUNC_NEXT, 1, true, 2, false, false, {}},
    {LSE_SV_PREV, FUNC_PREV, 0, false, 2, false, false, {}},
    {LSE_SV_PREV_SIBLING, FUNC_PREV, 1, false, 2, false, false, {}},
    {LSE_SV_REMOVE, FUNC_REMOVE, 0, false, 2, false, false, {}},
    {LSE_SV_REMOVE_LINK, FUNC_REMOVE, 1, true, 2, false, false, {}},
    {LSE_SV_GET, FUNC_GET, 0, false, 2, true, false, {}},
    {LSE_SV_GET_LINK, FUNC_GET, 1, true, 2, true, false, {}},
    {LSE_SV_GET_AT_INDEX, FUNC_GET_AT_INDEX, 0, false, 2, true, false, {}},
    {LSE_SV_POS_AT_INDEX, FUNC_POS_AT_INDEX, 0, false, 2, false, false, {}},
    {LSE_SV_REMOVE_AT_INDEX, FUNC_REMOVE_AT_INDEX, 0, false, 2, false, false, {}},
    {LSE_SV_INSERT, FUNC_INSERT, 0, false, 2, false, false, {{kAdd2, 1}}},
    {LSE_SV_INSERT_HEAD, FUNC_INSERT_HEAD, 0, false, 2, false, false, {{kAdd2, 1}}},
    {LSE_SV_INSERT_TAIL, FUNC_INSERT_TAIL, 0, false, 2, false, false, {{kAdd2, 1}}},
    {LSE_SV_INSERT_ROOT, FUNC_ADD_ROOT, 0, false, 2, false, false, {{kAdd2, 1}}},
    {LSE_SV_CONTAINS, FUNC_CONTAINS, 0, false, 2, false, false, {{kAdd2, 1}}},
    {LSE_SV_CONTAINS_LINK, FUNC_CONTAINS, 1, true, 2, false, false, {{kAdd2, 1}}},
    {LSE_SV_UNION, FUNC_UNION, 0, false, 2, false, false, {{kSetOp, 1}}},
    {LSE_SV_INTERSECTION, FUNC_INTERSECTION, 0, false, 2, false, false, {{kSetOp, 1}}},
    {LSE_SV_SUBTRACT, FUNC_SUBTRACT, 0, false, 2, false, false, {{kSetOp, 1}}},
    {LSE_SV_CHILDREN, FUNC_NUM_CHILDREN, 0, false, 2, false, false, {}},
    {LSE_SV_LEFT_CHILD, FUNC_CHILD, 1, false, 2, false, true, {}},
    {LSE_SV_RIGHT_CHILD, FUNC_CHILD, 2, false, 2, false, true, {}},
    {LSE_SV_GET_LEFT_CHILD, FUNC_GET_CHILD, 1, false, 2, true, true, {}},
    {LSE_SV_GET_RIGHT_CHILD, FUNC_GET_CHILD, 2, false, 2, true, true, {}},
    // Three operands.
    {LSE_SV_GET_VALUE, FUNC_GET_VALUE, 0, false, 3, false, false, {}},
    {LSE_SV_GET_LINK_VALUE, FUNC_GET_VALUE, 1, true, 3, false, false, {}},
    {LSE_SV_SET, FUNC_SET, 0, false, 3, false, false, {{kAdd3, 2}}},
    {LSE_SV_SET_LINK, FUNC_SET, 1, true, 3, false, false, {{kAdd3, 2}}},
    {LSE_SV_FIND, FUNC_FIND, 0, false, 3, false, false, {{kFind, 1}}},
    {LSE_SV_FIND_LINK, FUNC_FIND, 1, true, 3, false, false, {{kFind, 1}}},
    {LSE_SV_INSERT_BEFORE, FUNC_INSERT_BEFORE, 0, false, 3, false, false, {{kAdd3, 2}}},
    {LSE_SV_INSERT_AFTER, FUNC_INSERT_AFTER, 0, false, 3, false, false, {{kAdd3, 2}}},
    {LSE_SV_INSERT_AT_INDEX, FUNC_INSERT_BEFORE_INDEX, 0, false, 3, false, false, {{kAdd3, 2}}},
    {LSE_SV_INSERT_LEFT_CHILD, FUNC_ADD_CHILD, 1, false, 3, false, true, {{kAdd3, 2}}},
    {LSE_SV_INSERT_RIGHT_CHILD, FUNC_ADD_CHILD, 2, false, 3, false, true, {{kAdd3, 2}}},
    {LSE_SV_CHILD, FUNC_CHILD, 0, false, 3, false, false, {}},
    {LSE_SV_GET_CHILD, FUNC_GET_CHILD, 0, false, 3, true, false, {}},
    // Four operands.
    {LSE_SV_SET_VALUE, FUNC_SET_VALUE, 0, false, 4, false, false, {}},
    {LSE_SV_SET_LINK_VALUE, FUNC_SET_VALUE, 1, true, 4, false, false, {}},
    {LSE_SV_FIND_NEXT, FUNC_FIND_NEXT, 0, false, 4, false, false, {{kSecond, 2}}},
    {LSE_SV_FIND_NEXT_LINK, FUNC_FIND_NEXT, 1, true, 4, false, false, {{kSecond, 2}}},
    {LSE_SV_SORT, FUNC_SORT, 0, false, 4, false, false, {{kSort, 1}, {kSecond, 2}}},
    {LSE_SV_SORT_LINKS, FUNC_SORT, 1, true, 4, false, false, {{kSort, 1}, {kSecond, 2}}},
    {LSE_SV_INSERT_CHILD, FUNC_ADD_CHILD, 0, false, 4, false, false, {{kSecond, 2}}},
    {LSE_SV_INSERT_LINK, FUNC_INSERT_LINK, 0, false, 4, false, false, {{kLink, 3}}},
    {LSE_SV_LINKED, FUNC_LINKED, 0, false, 4, false, false, {}},
};
static_assert(sizeof kNames / sizeof kNames[0] == LSE_SV_NAME_COUNT);
constexpr bool in_name_order() {
  for (int i = 0; i < LSE_SV_NAME_COUNT; ++i)
    if (kNames[i].name != i) return false;
  return true;
}
static_assert(in_name_order());

bool is_simple(const Func& f) {
  return f.kind == FUNC_LINEAR && f.sub_count == 0 && f.coef_count >= 2 && f.coefs[0] == 1.0 &&
         f.coefs[1] == 0.0;
}

// The defined registry entry of a node's first variable, or null.
const RegistryEntry* entry_of(const LseParser* lp, int code, int element) {
  if (!lp->registry) return nullptr;
  const int e = registry_index_of_code(lp->registry, code, element);
  return e >= 0 && e < lp->registry->numDefinedVars ? &lp->registry->entries[e] : nullptr;
}

bool is_structured(const RegistryEntry* e) {
  return e && e->containerType >= REG_CONTAINER_SET && e->containerType <= REG_CONTAINER_LIST;
}

// The record variable's value count, or -1 when the operand names no vector: not a simple
// variable, no registry entry (a local), or an aspatial table with rows longer than 1.
int record_count(const LseParser* lp, const Func& f) {
  if (!is_simple(f)) return -1;
  const RegistryEntry* r = entry_of(lp, f.first_var, f.first_elem);
  if (!r) return -1;
  if (r->varType == REG_VAR_ASPATIAL && r->lowerBound > 1.0) return -1;
  return r->numChannels;
}

// One record-operand check; 1 when it passes, else the message reported.
int check_record(LseParser* lp, Check check, bool link, const RegistryEntry& c, const Func& f) {
  const char* simple = nullptr;
  switch (check) {
    case kAdd2:
      simple = "New element of a set function (add) must be a simple vector variable";
      break;
    case kAdd3: simple = "Element of a set function (add) must be a simple vector variable"; break;
    case kLink:
      simple = "Element of a set function (graph add link) must be a simple vector variable";
      break;
    default: simple = "Element of a set function (find) must be a simple vector variable"; break;
  }
  const int n = record_count(lp, f);
  if (n < 0) return lse_errorf(lp, "%s", simple);
  const int width = link || check == kLink ? c.edgeWidth : c.elementWidth;
  if (width == n) return 1;
  switch (check) {
    case kAdd2:
    case kAdd3:
    case kFind:
    case kSort:
      return lse_errorf(lp,
                        "Vector variable in a %s function%s must have the same dimensions as the "
                        "structure set variable to which is it being added: %d vs. %d",
                        link && check != kAdd3 ? "graph" : "set",
                        check == kFind   ? " (find)"
                        : check == kSort ? " (sort)"
                                         : "",
                        width, n);
    case kSecond:
      return lse_errorf(lp,
                        "New %s of a set function must have the same dimensions as the structure "
                        "set variable to which is it being added",
                        link ? "link" : "element");
    default:
      return lse_errorf(lp,
                        "New link of a set function (insert link) must have the same dimensions "
                        "as the structure set variable to which is it being added: %d vs. %d",
                        width, n);
  }
}

int check_set_operand(LseParser* lp, const RegistryEntry& c, const Func& f) {
  if (!is_simple(f))
    return lse_errorf(lp, "Cannot currently use complex variable specification in a set function");
  const RegistryEntry* b = entry_of(lp, f.first_var, f.first_elem);
  if (!is_structured(b)) return lse_errorf(lp, "Variable of a set function must be a set variable");
  if (b->elementWidth != c.elementWidth)
    return lse_errorf(lp, "Sets must have the same dimensions (union, intersection, subtraction)");
  return 1;
}

// The node's second variable from the reference: its index variable, or in assert mode the
// plain variable inside the range check around its index.
int second_variable(LseParser* lp, const Func& ref, Func* out) {
  if (ref.sub_count == 0) {
    out->second_var = ref.second_var;
    out->second_elem = ref.second_elem;
    return 1;
  }
  const Func& wrap = ref.subs[0];
  if (!lp->assert_mode || wrap.kind != FUNC_ASSERT_IN_RANGE || wrap.sub_count != 1 ||
      !is_simple(wrap.subs[0]))
    return lse_errorf(lp, "Cannot use complex variable specification in a set function");
  out->second_var = wrap.subs[0].first_var;
  out->second_elem = wrap.subs[0].first_elem;
  return 1;
}

int build(LseParser* lp, const NameInfo& info, const LseOperands& ops, Func* ref) {
  const RegistryEntry* c = entry_of(lp, ref->first_var, ref->first_elem);
  if (!is_structured(c)) return lse_errorf(lp, "Variable of a set function must be a set variable");
  for (const OperandCheck& oc : info.checks) {
    if (oc.check == kNone) break;
    const Func& f = *ops.r(oc.operand - 1);
    const int ok = oc.check == kSetOp ? check_set_operand(lp, *c, f)
                                      : check_record(lp, oc.check, info.link, *c, f);
    if (ok < 0) return ok;
  }
  if (info.link && c->containerType != REG_CONTAINER_GRAPH)
    return lse_errorf(lp, "Variable of a graph function must be a graph variable");

  const int subs = 1 + (info.reserved ? 1 : 0) + ops.k + (info.trailing ? 1 : 0);
  Func out;
  if (lse_make_node(lp, &out, info.kind, 0, subs) < 0) return -1;
  out.first_var = ref->first_var;
  out.first_elem = ref->first_elem;
  if (second_variable(lp, *ref, &out) < 0) {
    func_free(&out);
    return -1;
  }
  out.stride = ref->stride;
  out.location_slot = ref->location_slot;
  out.form = static_cast<int16_t>(info.form);
  out.subs[0] = *ref;
  func_init(ref);
  const int first = info.reserved ? 2 : 1;
  for (int i = 0; i < ops.k; ++i) {
    out.subs[first + i] = *ops.r(i);
    func_init(ops.r(i));
  }
  return lse_finish_call(ops, &out);
}

}  // namespace

int lse_struct_call(LseParser* lp, int name, int operands) {
  Func ref;
  lse_ref_pop(lp, &ref, nullptr, nullptr);
  const LseOperands ops{lp, operands - 1};
  int result;
  if (name < 0 || name >= LSE_SV_NAME_COUNT) {
    result = lse_errorf(lp, "Variable of a set function must be a set variable");
  } else if (operands > kNames[name].count) {
    result = lse_errorf(lp, "Too many arguments to set function");
  } else {
    result = build(lp, kNames[name], ops, &ref);
    if (result >= 0) return result;
  }
  func_free(&ref);
  for (int i = 0; i < ops.k; ++i) func_free(ops.r(i));
  lse_clear_expressions(ops.r(0), ops.k);
  lp->level_counts[lp->level] -= ops.k;
  return result;
}
