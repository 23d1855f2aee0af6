// The probe nodes: DEBUG and ASSERT IN RANGE wrapped around an expression in place.

#include "expr/func_wrap.h"

#include <cstdio>

#include "runtime/error_report.h"

namespace {

// A new node of the kind (with coefs coefficients and names names) around the node: the former
// record moves, with all it owns and its multiplier, into sub-expression 0, and the new node
// takes its place. Null (failure reported) when the node is null or the new one cannot be
// built; the node is then unchanged.
Func* wrap_in(Func* node, FuncKind kind, int coefs, int names, const char* failure) {
  Func outer;
  func_init(&outer);
  if (!node || func_create(&outer, kind, coefs, 1) != 1 ||
      (names > 0 && func_set_names(&outer, names) != 1)) {
    func_free(&outer);
    report_error(failure, nullptr);
    return nullptr;
  }
  outer.subs[0] = *node;
  *node = outer;
  return node;
}

}  // namespace

void func_wrap_debug(Func* node) {
  if (node && node->kind == FUNC_DEBUG) return;
  wrap_in(node, FUNC_DEBUG, 0, 0, "Error: invalid function to encapsulate with debug");
}

void func_unwrap_debug(Func* node) {
  if (!node) {
    report_error("Error: invalid function to un-encapsulate with debug", nullptr);
    return;
  }
  if (node->kind != FUNC_DEBUG) return;
  Func inner;
  func_init(&inner);
  if (node->sub_count > 0) {
    inner = node->subs[0];
    func_init(&node->subs[0]);  // moved out: freeing the DEBUG leaves it alone
  }
  func_free(node);
  *node = inner;
}

void func_wrap_assert(Func* node, int form, int entry_index, const char* event_name,
                      const char* property_name) {
  if (node && node->kind == FUNC_ASSERT_IN_RANGE) return;
  Func* check = wrap_in(node, FUNC_ASSERT_IN_RANGE, 2, 2,
                        "Error: invalid function to encapsulate with assert");
  if (!check) return;
  check->form = static_cast<int16_t>(form);
  check->first_var = entry_index;
  std::snprintf(check->names[0], FUNC_NAME_SIZE, "%s", event_name ? event_name : "");
  std::snprintf(check->names[1], FUNC_NAME_SIZE, "%s", property_name ? property_name : "");
}
