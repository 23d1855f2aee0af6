// TERMINATE and REMOVE ALL.

#include "eval/handlers.h"
#include "eval/structured/struct_ref.h"

double fn_struct_terminate(EvalContext& cx, Func* node) {
  const double h = fn_struct_handle(cx, node);
  if (h == 0.0) return 0.0;
  // A copy of a handle already freed frees nothing; the variable is cleared all the same.
  link_free(h, 1);
  fn_struct_store(cx, node, 0.0);
  return 0.0;
}

double fn_struct_remove_all(EvalContext& cx, Func* node) {
  LinkContainer* c = fn_struct_read(cx, node);
  if (!c) return 0.0;
  if (node->form == 0) link_clear(c);
  else link_clear_graph(c);
  return 0.0;
}
