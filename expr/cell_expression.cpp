/*
 * Sets up, reshapes and empties the record of a cell expression. ce_init must come first, since
 * the other functions free what the pointers hold; ce_free ends by calling it again, so the record
 * can be reused. Replacing the main expression drops the local names, so ce_set_local_count
 * belongs after ce_set_function.
 */
#include "expr/cell_expression.h"

#include <cstdlib>
#include <cstring>

#include "runtime/error_report.h"

int ce_init(CellExpression* ce, const char* name) {
  ce->name = nullptr;
  ce->registry = nullptr;
  ce->frame = nullptr;
  func_init(&ce->main);
  ce->local_count = 0;
  ce->local_names = nullptr;
  assign_list_init(&ce->preliminary);
  assign_list_init(&ce->consequent);
  ce->region = nullptr;
  // Copied last, so a failed allocation leaves a valid record without a name.
  if (name) {
    const size_t length = std::strlen(name);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) {
      report_error("Error allocating space for cell expression name", "CE");
      return -1;
    }
    std::memcpy(copy, name, length + 1);
    ce->name = copy;
  }
  return 1;
}

static void release_local_names(CellExpression* ce) {
  std::free(ce->local_names);
  ce->local_names = nullptr;
  ce->local_count = 0;
}

int ce_set_function(CellExpression* ce, int kind, int n) {
  if (!func_kind_valid(kind)) return -1;
  release_local_names(ce);
  // func_create overwrites the node without freeing it, so the old tree must go first.
  func_free(&ce->main);
  return func_create(&ce->main, kind, n, n);
}

int ce_set_local_count(CellExpression* ce, int n) {
  if (n == ce->local_count) return 1;
  // Old names are not carried over: going from 2 to 3 gives three empty ones.
  release_local_names(ce);
  if (n <= 0) return 1;
  ce->local_names = func_name_table(n);
  if (!ce->local_names) return -1;
  ce->local_count = n;
  return 1;
}

CellExpression* ce_free(CellExpression* ce) {
  std::free(ce->name);
  ce->name = nullptr;
  func_free(&ce->main);
  // The frame goes before the registry, which its release takes as an argument.
  if (ce->frame) registry_free_frame(ce->registry, ce->frame);
  ce->frame = nullptr;
  registry_free(ce->registry);
  ce->registry = nullptr;
  release_local_names(ce);
  assign_list_free(&ce->preliminary);
  assign_list_free(&ce->consequent);
  func_delete(ce->region);
  ce->region = nullptr;
  ce_init(ce, nullptr);
  return ce;
}
