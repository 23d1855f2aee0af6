/*
 * Moves container handles between variables and the link store. A read takes the handle from the
 * node's first argument and looks it up. For a handle of 0, fn_struct_obtain goes through
 * fn_struct_initialize, which makes a container from the variable's registry entry and writes its
 * id back through store, after which the handle is read again. store relies on resolve_target to
 * find the code and element the node means. A failed lookup gives null.
 */
#include "eval/structured/struct_ref.h"

#include <cstdio>

#include "eval/handlers.h"
#include "runtime/error_report.h"
#include "runtime/frame.h"

namespace {

void report_store(Func* node, const char* what, int64_t value) {
  char text[160];
  std::snprintf(text, sizeof text, "Structured variable code %d: %s %lld", node->first_var, what,
                static_cast<long long>(value));
  fn_report_once(node, text);
}

// The code and element that node's own fields name, its index variable read once (with the
// node's stride, as the handle read reads it) and clamped at 0. False (reported) when the index
// variable cannot be read or the index leads outside the variable.
bool resolve_target(EvalContext& cx, Func* node, int32_t* code, int32_t* element) {
  *code = node->first_var;
  *element = node->first_elem;
  const int32_t x = node->second_var;
  // Without an index variable, first_elem is used as it stands, with no range check here.
  if (x == 0) return true;
  if (node->second_elem < 0 || node->second_elem >= fn_element_limit(cx, x)) {
    report_store(node, "index variable cannot be read, code", x);
    return false;
  }
  bool missing = false;
  // The index stays 64 bits wide until it has been checked, so a huge value is refused instead of
  // wrapping into a valid element when narrowed to 32 bits.
  int64_t i =
      truncate_to_int64(fn_read_unreported(cx, x, node->second_elem, node->stride, &missing));
  if (missing) {
    report_store(node, "index variable has no data, code", x);
    return false;
  }
  if (i < 0) i = 0;
  // A negative first_elem on a layer code means the index selects a layer, not an element:
  // fn_choose_layer_code replaces the code, and the element becomes 0.
  if (node->first_elem < 0 && fn_code_is_layer(cx, *code)) {
    if (!fn_choose_layer_code(cx, *code, i, code)) {
      report_store(node, "chosen layer out of range, index", i);
      return false;
    }
    *element = 0;
    return true;
  }
  // Valid indexes run from 0 to the limit minus 1. With a limit of 10, an index of -3 has already
  // become 0 and passes, while 10 is reported.
  if (i >= fn_element_limit(cx, *code)) {
    report_store(node, "index out of range", i);
    return false;
  }
  *element = static_cast<int32_t>(i);
  return true;
}

bool store(EvalContext& cx, Func* node, double value) {
  int32_t code, element;
  // Nothing is written when the target cannot be resolved. The false result tells
  // fn_struct_initialize that it still owns the new container.
  if (!resolve_target(cx, node, &code, &element)) return false;
  int32_t location = -1;
  const int32_t slot = node->location_slot;
  if (frame_has_code(cx.frame, slot) && cx.frame->slots[slot])
    location = *static_cast<const int32_t*>(cx.frame->slots[slot]);
  fn_store_value(cx, StoreTarget{code, element, 0, 0, node->stride, location, value, node});
  return true;
}

}  // namespace

LinkContainer* fn_struct_container(Func* node, double handle) {
  if (handle == 0.0) return nullptr;
  if (LinkContainer* c = link_container(handle)) return c;
  char text[160];
  // The lookup has already failed, so the type only selects the message: a live record of another
  // kind is named as such, anything else is shown as a number.
  const HandleType type = handle_type_of(handle);
  if (type != HandleType::None) {
    std::snprintf(text, sizeof text,
                  "Structured variable holds the handle of a %s, not a container",
                  handle_type_name(type));
  } else {
    std::snprintf(text, sizeof text, "Structured variable holds %.17g, which names no container",
                  handle);
  }
  fn_report_once(node, text);
  return nullptr;
}

LinkContainer* fn_struct_read(EvalContext& cx, Func* node) {
  return fn_struct_container(node, fn_struct_handle(cx, node));
}

LinkContainer* fn_struct_create(EvalContext& cx, Func* node) {
  fn_struct_initialize(cx, node);
  // fn_struct_initialize returns 0.0 whether or not it made a container, so only a fresh read of
  // the variable shows the outcome.
  return fn_struct_read(cx, node);
}

LinkContainer* fn_struct_obtain(EvalContext& cx, Func* node) {
  return fn_struct_obtain(cx, node, fn_struct_handle(cx, node));
}

LinkContainer* fn_struct_obtain(EvalContext& cx, Func* node, double h) {
  // Only 0 leads to creation. A stale non-zero handle is reported and gives null, so the variable
  // keeps its value and no new container replaces it.
  return h == 0.0 ? fn_struct_create(cx, node) : fn_struct_container(node, h);
}

double fn_struct_operand_handle(EvalContext& cx, const Func* ref) {
  const int32_t code = ref->first_var;
  const int64_t limit = fn_element_limit(cx, code);
  if (ref->first_elem < 0 || ref->first_elem >= limit) return 0.0;
  bool missing = false;
  const double v = fn_read_unreported(cx, code, ref->first_elem, ref->stride, &missing);
  return missing ? 0.0 : fn_struct_to_handle(v);
}

void fn_struct_store(EvalContext& cx, Func* node, double value) { store(cx, node, value); }

double fn_struct_report_handle(Func* node, double handle, HandleType expected) {
  // A handle that does have the expected type is passed over silently, which is how struct_element
  // stays quiet about a live element of another container.
  if (handle == 0.0 || handle_type_of(handle) == expected) return 0.0;
  char text[160];
  std::snprintf(text, sizeof text, "Handle %.17g names no live %s", handle,
                handle_type_name(expected));
  return fn_report_once(node, text);
}

LinkElement* fn_struct_member(Func* node, const LinkContainer* c, double handle) {
  if (handle == 0.0) return nullptr;
  if (LinkElement* e = link_element_in(c, handle)) return e;
  // Unlike struct_element, this lookup does report a live element that belongs to another
  // container, with its own message.
  if (link_element(handle)) {
    fn_report_once(node, "Element handle names an element of another container");
  } else {
    fn_struct_report_handle(node, handle, HandleType::Element);
  }
  return nullptr;
}

LinkTreeNode* fn_struct_tree_node(Func* node, double handle) {
  if (handle == 0.0) return nullptr;
  if (LinkTreeNode* n = link_tree_node(handle)) return n;
  fn_struct_report_handle(node, handle, HandleType::TreeNode);
  return nullptr;
}

double fn_struct_initialize(EvalContext& cx, Func* node) {
  // The registry entry supplies the container type and both widths. A variable without an entry
  // gets no container, and nothing is reported here.
  const int index = registry_index_of_code(cx.registry, node->first_var, node->first_elem);
  if (index < 0) return 0.0;
  const RegistryEntry& entry = cx.registry->entries[index];
  LinkContainer* c =
      link_new(static_cast<int8_t>(entry.containerType), entry.elementWidth, entry.edgeWidth);
  if (!c) {
    report_error("Memory allocation error: add element to a set", nullptr);
    return 0.0;
  }
  // A container that could not be stored would belong to nobody.
  if (!store(cx, node, c->id)) link_free_container(c, 1);
  return 0.0;
}
