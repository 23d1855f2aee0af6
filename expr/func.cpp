/*
 * Builds, links and releases expression trees. func_create starts from func_init and adds zeroed
 * operands; func_free undoes this, going down through the sub-expressions, the named variable and
 * the assignment list, whose release calls func_free again for its expressions. Sharing departs
 * from the rule of one owner per array: func_share_previous sets a flag, and func_free_sibling
 * reads it so that borrowed arrays are released once.
 */
#include "expr/func.h"

#include <cstdlib>
#include <cstring>

#include "expr/assign_list.h"
#include "runtime/random.h"

Func* func_init(Func* node) {
  node->kind = FUNC_ZERO;
  node->form = 0;
  node->first_var = 0;
  node->first_elem = 0;
  node->second_var = 0;
  node->second_elem = 0;
  node->location_slot = 0;
  node->flags = 0;
  node->sub_count = 0;
  node->stride = 1;
  node->coef_count = 0;
  node->subs = nullptr;
  node->coefs = nullptr;
  node->multiplier = 1.0;
  node->list = nullptr;
  node->named_var = nullptr;
  node->names = nullptr;
  node->name_count = 0;
  node->cache = nullptr;
  return node;
}

int func_create(Func* node, int kind, int coefs_asked, int subs_asked) {
  int32_t coefs = 0;
  int32_t subs = 0;
  if (!func_kind_counts(kind, coefs_asked, subs_asked, &coefs, &subs)) return -1;
  func_init(node);
  if (subs > 0) {
    Func* array = static_cast<Func*>(std::malloc(sizeof(Func) * static_cast<size_t>(subs)));
    if (!array) return -1;
    for (int32_t i = 0; i < subs; ++i) func_init(&array[i]);
    node->subs = array;
    node->sub_count = subs;
  }
  if (coefs > 0) {
    double* array = static_cast<double*>(std::calloc(static_cast<size_t>(coefs), sizeof(double)));
    if (!array) {
      func_free(node);
      return -1;
    }
    node->coefs = array;
    node->coef_count = coefs;
  }
  // Set last, so a node whose allocation failed stays ZERO and is not taken for a kind with
  // operands it lacks.
  node->kind = static_cast<FuncKind>(kind);
  return 1;
}

void func_free(Func* node) {
  if (!node) return;
  if (node->list) {
    assign_list_delete(node->list);
    node->list = nullptr;
  }
  if (node->named_var) {
    func_delete(node->named_var);
    node->named_var = nullptr;
  }
  std::free(node->names);
  std::free(node->cache);
  if (node->subs) {
    // A borrower drops its array pointers without following them, so they may already point at
    // freed memory when its turn comes.
    for (int32_t i = 0; i < node->sub_count; ++i) func_free_sibling(node->subs, i);
    std::free(node->subs);
  }
  std::free(node->coefs);
  // Clears the pointers and counts, so a second func_free finds nothing to release.
  func_init(node);
}

void func_free_sibling(Func* nodes, int32_t i) {
  Func* node = &nodes[i];
  if (i > 0 && (node->flags & FUNC_FLAG_SHARES_PREVIOUS)) {
    // The arrays belong to the sibling before, freed with it.
    node->subs = nullptr;
    node->sub_count = 0;
    node->coefs = nullptr;
    node->coef_count = 0;
  }
  func_free(node);
}

Func* func_new() {
  Func* node = static_cast<Func*>(std::malloc(sizeof(Func)));
  return node ? func_init(node) : nullptr;
}

void func_delete(Func* node) {
  if (!node) return;
  func_free(node);
  std::free(node);
}

int func_set_names(Func* node, int32_t count) {
  std::free(node->names);
  node->names = nullptr;
  node->name_count = 0;
  if (count <= 0) return 1;
  node->names = func_name_table(count);
  if (!node->names) return -1;
  node->name_count = count;
  return 1;
}

FuncNameTable func_name_table(int32_t count) {
  // The count must not be negative, as the cast would make it huge; func_set_names and
  // ce_set_local_count test it first. Zeroed bytes make each name an empty string: 3 names take
  // 243 bytes.
  return static_cast<FuncNameTable>(std::calloc(static_cast<size_t>(count), FUNC_NAME_SIZE));
}

FuncCache* func_cache(Func* node) {
  if (!node->cache) node->cache = static_cast<FuncCache*>(std::calloc(1, sizeof(FuncCache)));
  return node->cache;
}

int func_share_previous(Func* parent, int32_t i) {
  if (!parent || i < 1 || i >= parent->sub_count) return -1;
  Func* sub = &parent->subs[i];
  const Func* prev = &parent->subs[i - 1];
  // A sub-expression that already borrows only has its pointers refreshed; freeing them would
  // destroy the sibling's arrays.
  if (!(sub->flags & FUNC_FLAG_SHARES_PREVIOUS)) {
    // Free what the sub-expression owned in its own arrays before it borrows the sibling's.
    for (int32_t k = 0; k < sub->sub_count; ++k) func_free(&sub->subs[k]);
    std::free(sub->subs);
    std::free(sub->coefs);
  }
  // If the sibling is itself a borrower, the same arrays are passed along: sub 2 takes from sub 1
  // what sub 1 took from sub 0, and they go when sub 0 is freed.
  sub->subs = prev->subs;
  sub->sub_count = prev->sub_count;
  sub->coefs = prev->coefs;
  sub->coef_count = prev->coef_count;
  sub->flags |= FUNC_FLAG_SHARES_PREVIOUS;
  return 1;
}

int32_t func_seed_random() { return random_seed_from_time(); }
