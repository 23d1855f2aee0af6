/*
 * Allocates, grows and releases the parallel arrays of an assignment list. assign_list_alloc gives
 * a fresh set of arrays, and the insert functions build on it: they obtain a set one entry longer,
 * move the old entries across bitwise and drop the old arrays. Trees therefore change hands
 * without being copied, and they are released through assign_list_free alone.
 */
#include "expr/assign_list.h"

#include <cstdlib>

void assign_list_init(AssignmentList* list) {
  list->expressions = nullptr;
  list->count = 0;
  list->target_vars = nullptr;
  list->target_elems = nullptr;
  list->index_vars = nullptr;
  list->target_strides = nullptr;
  list->index_strides = nullptr;
}

// Clears the pointers but not count, which is left to the caller.
static void release_arrays(AssignmentList* list) {
  std::free(list->expressions);
  std::free(list->target_vars);
  std::free(list->target_elems);
  std::free(list->index_vars);
  std::free(list->target_strides);
  std::free(list->index_strides);
  list->expressions = nullptr;
  list->target_vars = nullptr;
  list->target_elems = nullptr;
  list->index_vars = nullptr;
  list->target_strides = nullptr;
  list->index_strides = nullptr;
}

int assign_list_alloc(AssignmentList* list, int n) {
  assign_list_init(list);
  if (n <= 0) return 1;
  const size_t count = static_cast<size_t>(n);
  list->expressions = static_cast<Func*>(std::malloc(count * sizeof(Func)));
  list->target_vars = static_cast<int32_t*>(std::malloc(count * sizeof(int32_t)));
  list->target_elems = static_cast<int32_t*>(std::malloc(count * sizeof(int32_t)));
  list->target_strides = static_cast<int32_t*>(std::malloc(count * sizeof(int32_t)));
  list->index_vars = static_cast<int32_t*>(std::malloc(count * sizeof(int32_t)));
  list->index_strides = static_cast<int32_t*>(std::malloc(count * sizeof(int32_t)));
  if (!list->expressions || !list->target_vars || !list->target_elems || !list->target_strides ||
      !list->index_vars || !list->index_strides) {
    // A partial record could be freed or run by mistake; leave it empty instead.
    release_arrays(list);
    return -1;
  }
  for (size_t i = 0; i < count; ++i) {
    func_init(&list->expressions[i]);
    list->target_vars[i] = 0;
    list->target_elems[i] = 0;
    list->target_strides[i] = 1;
    list->index_vars[i] = 0;
    list->index_strides[i] = 1;
  }
  // Set last, so a failed allocation above leaves count at 0, in step with the null arrays.
  list->count = n;
  return 1;
}

void assign_list_free(AssignmentList* list) {
  if (!list || list->count <= 0) return;
  for (int32_t i = 0; i < list->count; ++i) func_free(&list->expressions[i]);
  release_arrays(list);
  list->count = 0;
}

// Since count survives while expressions becomes null, the record must be initialised again before
// assign_list_free sees it; insert_tmp passes a local copy for this reason.
void assign_list_free_arrays(AssignmentList* list) {
  if (!list || list->count <= 0) return;
  release_arrays(list);
}

// Inserts the node as a "_gTMP" assignment at position at (0 or the old count).
static int insert_tmp(Func* node, AssignmentList* list, int32_t at) {
  // Keeps the pointers to the old arrays, because assign_list_alloc overwrites the record without
  // freeing; on failure this copy is put back.
  const AssignmentList old = *list;
  const int32_t old_count = old.count > 0 ? old.count : 0;
  if (assign_list_alloc(list, old_count + 1) != 1) {
    *list = old;
    return -1;
  }
  // With two old entries, a prepend (at 0) moves them to 1 and 2, while an append (at 2) leaves
  // them at 0 and 1.
  const int32_t shift = at == 0 ? 1 : 0;
  for (int32_t i = 0; i < old_count; ++i) {
    const int32_t j = i + shift;
    list->expressions[j] = old.expressions[i];
    list->target_vars[j] = old.target_vars[i];
    list->target_elems[j] = old.target_elems[i];
    list->target_strides[j] = old.target_strides[i];
    list->index_vars[j] = old.index_vars[i];
    list->index_strides[j] = old.index_strides[i];
  }
  list->expressions[at] = *node;
  list->target_vars[at] = ASSIGN_TMP_CODE;
  list->target_elems[at] = 0;
  list->target_strides[at] = 1;
  list->index_vars[at] = 0;
  list->index_strides[at] = 1;
  // The tree now belongs to the list entry, so the node is reset, not freed; func_free here would
  // release operands the list still uses.
  func_init(node);
  AssignmentList shell = old;
  assign_list_free_arrays(&shell);
  return 1;
}

int assign_list_prepend_tmp(Func* node, AssignmentList* list) { return insert_tmp(node, list, 0); }

int assign_list_append_tmp(Func* node, AssignmentList* list) {
  return insert_tmp(node, list, list->count > 0 ? list->count : 0);
}

AssignmentList* assign_list_new() {
  auto* list = static_cast<AssignmentList*>(std::malloc(sizeof(AssignmentList)));
  if (list) assign_list_init(list);
  return list;
}

void assign_list_delete(AssignmentList* list) {
  if (!list) return;
  assign_list_free(list);
  std::free(list);
}
