// Work buffers, lookups, variable resolution and node building of the landscape-event parser.
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lang/lse_parse_state.h"
#include "raster/global_var.h"
#include "runtime/registry.h"

// Alias names are looked up for every name the scanner reads: through a hash index, so that
// a full table costs no more per name than an empty one.
struct LseAliasIndex {
  // The lookups pass a string_view. Marking this hash transparent, together with std::equal_to<>,
  // lets find take it directly instead of building a std::string for each name read.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Maps a name to its slot in alias_names and alias_values. The keys are copies of their own, so
  // the index does not depend on the strings held in alias_names.
  std::unordered_map<std::string, int, Hash, std::equal_to<>> position;
};

// Local names are only ever appended (and cleared together), so the index takes in the names
// added since it last looked, and starts again after the names were cleared.
struct LseLocalIndex {
  // Compared with the parser's local_generation, which lse_reset_locals raises when it clears the
  // names; a difference makes find_local rebuild the index.
  unsigned generation = 0;
  int indexed = 0;  // names 0 .. indexed - 1 are in the index
  // One name can have several positions, because a name may be appended again while an earlier one
  // is hidden below first_local. Each list is in ascending order.
  std::unordered_map<std::string, std::vector<int>, LseAliasIndex::Hash, std::equal_to<>> positions;
};

namespace {

// The memory comes back zeroed, which lets the release code tell unset pointers from owned ones.
// Returns null on failure; lse_alloc_buffers checks all its arrays together afterwards.
template <typename T>
T* alloc_array(int n) {
  return static_cast<T*>(std::calloc(static_cast<size_t>(n), sizeof(T)));
}

// Takes the pointer by reference so that it is null afterwards, and a repeated release does
// nothing.
template <typename T>
void release(T*& p) {
  std::free(p);
  p = nullptr;
}

// True for a linear node that computes 1.0 * x + 0.0, that is, a variable used as it stands. Such
// a node can be folded into its parent through the variable fields instead of being kept as a
// child.
bool is_plain_reference(const Func& f) {
  return f.kind == FUNC_LINEAR && f.sub_count == 0 && f.coef_count == 2 && f.coefs[0] == 1.0 &&
         f.coefs[1] == 0.0;
}

// A node of the kind with exactly the asked counts (the layouts built here are fixed by the
// parser, not by the kind's count rule). 1, or -1 when out of memory (node initialised).
int make_node(Func* node, int kind, int coefs, int subs) {
  // Initialising first means that a failed allocation still leaves the caller a node it can free
  // or overwrite.
  func_init(node);
  node->kind = static_cast<FuncKind>(kind);
  if (coefs > 0) {
    node->coefs = static_cast<double*>(std::calloc(static_cast<size_t>(coefs), sizeof(double)));
    if (!node->coefs) return -1;
    node->coef_count = coefs;
  }
  if (subs > 0) {
    node->subs = static_cast<Func*>(std::malloc(sizeof(Func) * static_cast<size_t>(subs)));
    if (!node->subs) {
      func_free(node);
      return -1;
    }
    // malloc leaves the children undefined, so they are initialised before sub_count makes them
    // visible to func_free.
    for (int i = 0; i < subs; ++i) func_init(&node->subs[i]);
    node->sub_count = subs;
  }
  return 1;
}

// Frees the two arrays of a node whose children have been moved elsewhere.
void free_moved_arrays(Func* node) {
  // The children were copied bitwise into another node, which now owns what they point to. Only
  // the two arrays are freed here; func_free would also release the moved children.
  std::free(node->subs);
  std::free(node->coefs);
  node->subs = nullptr;
  node->coefs = nullptr;
  node->sub_count = 0;
  node->coef_count = 0;
}

// Makes a node as make_node does, reporting a failed allocation.
int new_node(LseParser* lp, Func* node, int kind, int coefs, int subs) {
  if (make_node(node, kind, coefs, subs) > 0) return 1;
  lse_yyerror(lp, &lp->scan, "Memory allocation error");
  return -1;
}

// Takes the top count nodes off the current level and makes the built node the working node.
void finish_build(LseParser* lp, Func* first, int count, const Func& built) {
  // The slots are initialised without being freed. By now the caller must have moved each operand
  // into built or freed it, otherwise its arrays leak.
  for (int i = 0; i < count; ++i) func_init(&first[i]);
  lp->level_counts[lp->level] -= count;
  func_free(&lp->work);
  lp->work = built;
}

// Sets counters only. Whatever the counted entries own must be released before this runs, because
// the release loops take their bounds from these counters.
void reset_counts(LseParser* lp) {
  lp->level = 0;
  lp->level_base = 0;
  lp->pending_count = 0;
  lp->local_count = 0;
  lp->first_local = 0;
  lp->alias_count = 0;
  lp->key_count = 0;
  lp->item_count = 0;
  lp->def_count = 0;
  lp->ref_count = 0;
}

}  // namespace

// Makes room for add more items after count. No capacity is stored: the allocator is asked for the
// real block size, so *array must be null or come from malloc, calloc or realloc. Growth at least
// doubles: 4 items of 8 bytes plus 1 need 40 bytes, and 64 are requested. On failure *array is
// unchanged and still owned by the caller.
bool lse_grow_array(void** array, int count, int add, size_t item) {
  const size_t need = (static_cast<size_t>(count) + static_cast<size_t>(add)) * item;
  if (*array && malloc_usable_size(*array) >= need) return true;
  const size_t doubled = static_cast<size_t>(count) * 2 * item;
  void* grown = std::realloc(*array, need > doubled ? need : doubled);
  if (!grown) return false;
  *array = grown;
  return true;
}

// Copies what identifies the referenced variable and nothing else. Kind, coefficients and children
// of the target stay as they are, so no ownership moves.
void lse_take_variable_fields(Func* to, const Func& from) {
  to->first_var = from.first_var;
  to->first_elem = from.first_elem;
  to->second_var = from.second_var;
  to->second_elem = from.second_elem;
  to->stride = from.stride;
  to->location_slot = from.location_slot;
}

// Returns 1, or -1 after releasing whatever had been obtained. Buffers from an earlier call are
// freed first, so a parser can be set up again.
int lse_alloc_buffers(LseParser* lp) {
  lse_free_buffers(lp);
  lp->stack = alloc_array<Func>(MAX_SUBSPECS);
  lp->level_counts = alloc_array<int32_t>(MAX_SUBSPECS);
  lp->sub_target_vars = alloc_array<int16_t>(MAX_SUBSPECS);
  lp->sub_index_vars = alloc_array<int16_t>(MAX_SUBSPECS);
  lp->sub_target_elems = alloc_array<int16_t>(MAX_SUBSPECS);
  lp->sub_target_strides = alloc_array<int32_t>(MAX_SUBSPECS);
  lp->sub_index_strides = alloc_array<int32_t>(MAX_SUBSPECS);
  lp->pending = alloc_array<Func>(MAX_ASSIGNMENTS);
  lp->pending_target_vars = alloc_array<int32_t>(MAX_ASSIGNMENTS);
  lp->pending_target_elems = alloc_array<int32_t>(MAX_ASSIGNMENTS);
  lp->pending_target_strides = alloc_array<int32_t>(MAX_ASSIGNMENTS);
  lp->pending_index_vars = alloc_array<int32_t>(MAX_ASSIGNMENTS);
  lp->pending_index_strides = alloc_array<int32_t>(MAX_ASSIGNMENTS);
  lp->locals = static_cast<char(*)[FUNC_NAME_SIZE]>(std::calloc(LSE_MAX_LOCALS, FUNC_NAME_SIZE));
  lp->alias_names = alloc_array<char*>(LSE_ALIAS_SLOTS);
  lp->alias_values = alloc_array<double>(LSE_ALIAS_SLOTS);
  lp->keys = alloc_array<double>(LSE_MAX_KEYS);
  lp->items = alloc_array<int32_t>(LSE_MAX_ITEMS);
  lp->message = alloc_array<char>(LSE_MESSAGE_SIZE);
  lp->def_items = alloc_array<LseDefItem>(LSE_MAX_LINE_ITEMS);
  lp->refs = alloc_array<LseRef>(LSE_MAX_REFS);
  lp->alias_index = new (std::nothrow) LseAliasIndex;
  lp->local_index = new (std::nothrow) LseLocalIndex;
  // Set before the null checks, because lse_free_buffers returns at once while the flag is false
  // and would otherwise leak a partly successful allocation.
  lp->buffers = true;
  if (!lp->stack || !lp->level_counts || !lp->sub_target_vars || !lp->sub_index_vars ||
      !lp->sub_target_elems || !lp->sub_target_strides || !lp->sub_index_strides || !lp->pending ||
      !lp->pending_target_vars || !lp->pending_target_elems || !lp->pending_target_strides ||
      !lp->pending_index_vars || !lp->pending_index_strides || !lp->locals || !lp->alias_names ||
      !lp->alias_values || !lp->keys || !lp->items || !lp->message || !lp->def_items || !lp->refs ||
      !lp->alias_index || !lp->local_index) {
    lse_free_buffers(lp);
    lse_yyerror(lp, &lp->scan, "Memory allocation error");
    return -1;
  }
  // Zeroed memory is not taken for an initialised node; func_init puts each slot into its proper
  // empty state.
  lse_clear_expressions(lp->stack, MAX_SUBSPECS);
  lse_clear_expressions(lp->pending, MAX_ASSIGNMENTS);
  reset_counts(lp);
  return 1;
}

// Contents go before the arrays that hold them, and the counters are reset last because the loops
// need them. A second call returns immediately through the buffers flag.
void lse_free_buffers(LseParser* lp) {
  if (!lp->buffers) return;
  // The top of the current level bounds the nodes in use on the whole stack, since the outer
  // levels lie below level_base.
  if (lp->stack && lp->level_counts) {
    // A repeated OUTPUT RECORD item shares its arrays with the item before it.
    const int top = lp->level_base + lp->level_counts[lp->level];
    for (int i = 0; i < top && i < MAX_SUBSPECS; ++i) func_free_sibling(lp->stack, i);
  }
  if (lp->pending) {
    for (int i = 0; i < lp->pending_count && i < MAX_ASSIGNMENTS; ++i) func_free(&lp->pending[i]);
  }
  if (lp->alias_names) {
    // Each alias name is a strdup copy made by lse_add_alias, so it is freed one by one.
    for (int i = 0; i < lp->alias_count; ++i) std::free(lp->alias_names[i]);
  }
  release(lp->stack);
  release(lp->level_counts);
  release(lp->sub_target_vars);
  release(lp->sub_index_vars);
  release(lp->sub_target_elems);
  release(lp->sub_target_strides);
  release(lp->sub_index_strides);
  release(lp->pending);
  release(lp->pending_target_vars);
  release(lp->pending_target_elems);
  release(lp->pending_target_strides);
  release(lp->pending_index_vars);
  release(lp->pending_index_strides);
  release(lp->locals);
  release(lp->alias_names);
  delete lp->alias_index;
  lp->alias_index = nullptr;
  delete lp->local_index;
  lp->local_index = nullptr;
  release(lp->alias_values);
  release(lp->keys);
  release(lp->items);
  release(lp->message);
  release(lp->def_items);
  if (lp->refs) {
    for (int i = 0; i < lp->ref_count && i < LSE_MAX_REFS; ++i) func_free(&lp->refs[i].node);
  }
  release(lp->refs);
  release(lp->display_names);
  func_free(&lp->output_ref);
  lp->output_mode = 0;
  reset_counts(lp);
  lp->buffers = false;
}

// Empties the pending assignments, and with clear_names also the local names. Pending nodes are
// initialised, not freed, so their contents must have been moved or freed before the call.
void lse_reset_locals(LseParser* lp, bool clear_names) {
  if (clear_names) {
    std::memset(lp->locals, 0, static_cast<size_t>(LSE_MAX_LOCALS) * FUNC_NAME_SIZE);
    lp->local_count = 0;
    // Without this step the index could keep old names: if 3 names were indexed, then cleared, and
    // 3 new ones added, the counts alone would look unchanged.
    ++lp->local_generation;
    lp->first_local = 0;
  }
  for (int i = 0; i < MAX_ASSIGNMENTS; ++i) {
    lp->pending_target_vars[i] = -1;
    lp->pending_target_elems[i] = 0;
    lp->pending_target_strides[i] = 1;
    lp->pending_index_vars[i] = 0;
    lp->pending_index_strides[i] = 1;
    func_init(&lp->pending[i]);
  }
  lp->pending_count = 0;
}

// Overwrites the nodes without freeing them; use it only on fresh memory or on nodes whose arrays
// have another owner.
void lse_clear_expressions(Func* nodes, int n) {
  for (int i = 0; i < n; ++i) func_init(&nodes[i]);
}

namespace {

// The first visible local of that name: -1 when there is none, -2 when the index cannot say.
int find_local(LseParser* lp, const char* name) {
  LseLocalIndex* index = lp->local_index;
  if (!index) return -2;
  try {
    // Start again when the names were cleared or when there are now fewer names than were indexed.
    if (index->generation != lp->local_generation || index->indexed > lp->local_count) {
      index->positions.clear();
      index->indexed = 0;
      index->generation = lp->local_generation;
    }
    for (; index->indexed < lp->local_count; ++index->indexed) {
      const char* local = lp->locals[index->indexed];
      // The length is bounded by the slot size, so a name that fills its slot without a NUL is not
      // read past its end.
      const std::string key(local, strnlen(local, FUNC_NAME_SIZE));
      index->positions[key].push_back(index->indexed);
    }
  } catch (const std::bad_alloc&) {
    // A partly filled index could miss names, so it is emptied and rebuilt on the next call. The
    // -2 sends lse_lookup_variable to its linear search for this one.
    index->positions.clear();
    index->indexed = 0;
    return -2;
  }
  const auto it = index->positions.find(std::string_view(name));
  if (it == index->positions.end()) return -1;
  // The positions ascend, so the first one not below first_local is the earliest visible. With
  // positions 2 and 7 and first_local 5, the result is 7.
  for (int k : it->second)
    if (k >= lp->first_local) return k;
  return -1;
}

}  // namespace

// Registry variables win over locals of the same name. A local at position k gets the id n +
// LSE_LOCAL_ID_OFFSET + k, where n is the number of defined variables, so the id is meaningful
// only while n stays the same. Returns -1 for an unknown name.
int lse_lookup_variable(LseParser* lp, const char* name) {
  const int found = registry_find(lp->registry, name);
  if (found >= 0) return found;
  const int n = lp->registry ? lp->registry->numDefinedVars : 0;
  const int k = find_local(lp, name);
  if (k >= 0) return n + LSE_LOCAL_ID_OFFSET + k;
  if (k == -1) return -1;
  // Reached only when the index is unavailable; gives the same answer by comparing the visible
  // names in order.
  for (int j = lp->first_local; j < lp->local_count; ++j)
    if (std::strcmp(lp->locals[j], name) == 0) return n + LSE_LOCAL_ID_OFFSET + j;
  return -1;
}

// Returns 1 when found, 0 otherwise. value may be null for a mere existence test, as lse_add_alias
// does, and is untouched when the name is unknown.
int lse_lookup_alias(const LseParser* lp, const char* name, double* value) {
  if (!lp->alias_names || !lp->alias_index) return 0;
  const auto it = lp->alias_index->position.find(std::string_view(name));
  if (it == lp->alias_index->position.end()) return 0;
  if (value) *value = lp->alias_values[it->second];
  return 1;
}

// Returns 1 when added, 0 when the table is full or the name exists already (the first value
// stays), and -1 when out of memory. The last slot is never filled.
int lse_add_alias(LseParser* lp, const char* name, double value) {
  if (!lp->alias_names || lp->alias_count >= LSE_ALIAS_SLOTS - 1) return 0;
  if (lse_lookup_alias(lp, name, nullptr)) return 0;
  char* copy = strdup(name);
  if (!copy) return -1;
  try {
    // The index entry is made before the arrays and the count change, so if it throws, only the
    // copied name has to be undone.
    lp->alias_index->position.emplace(copy, lp->alias_count);
  } catch (const std::bad_alloc&) {
    std::free(copy);
    return -1;
  }
  lp->alias_names[lp->alias_count] = copy;
  lp->alias_values[lp->alias_count] = value;
  ++lp->alias_count;
  return 1;
}

// The three outputs are written only when 1 is returned; an entry with a null pointer counts as
// not found.
int lse_lookup_global_value(const LseParser* lp, const char* name, double* value, int* depth,
                            int* row_length) {
  if (!lp->globals) return 0;
  auto it = lp->globals->find(name);
  if (it == lp->globals->end() || !it->second) return 0;
  *value = it->second->GetInitialValue(0);
  *depth = it->second->GetDepth();
  *row_length = it->second->GetRowLength();
  return 1;
}

// Returns null for an unknown name and also for a global that is not constant. The pointer is the
// one held in the map; the caller gets no copy.
CGlobalVar* lse_lookup_global_constant(const LseParser* lp, const char* name) {
  if (!lp->globals) return nullptr;
  auto it = lp->globals->find(name);
  if (it == lp->globals->end() || !it->second || !it->second->IsConstant()) return nullptr;
  return it->second;
}

namespace {

// The code, element and stride of a registry entry; source marks a SOURCE reference.
void resolve_entry(const RegistryEntry& entry, int element, bool source, int* code,
                   int* element_out, int* stride) {
  // Codes above VAR_CODE_OUTPUTS keep the caller's element and mark SOURCE by a negative code. The
  // others take their element from the entry's subIndex, and SOURCE changes only the cell
  // variables, which have a separate code for it.
  if (entry.varCode > VAR_CODE_OUTPUTS) {
    *code = source ? -entry.varCode : entry.varCode;
    *element_out = element;
  } else {
    *code =
        (source && entry.varCode == VAR_CODE_CELL_VARS) ? VAR_CODE_SOURCE_CELL_VARS : entry.varCode;
    *element_out = entry.subIndex;
  }
  // A layer with 3 channels has stride 3; a single-channel layer or any other type has stride 1.
  if (stride) {
    *stride = (entry.varType == REG_VAR_LAYER && entry.numChannels > 1) ? entry.numChannels : 1;
  }
}

}  // namespace

// Splits an id by range: below n a registry entry, from n + LSE_LOCAL_ID_OFFSET a local, and
// between them a predefined variable with code id - n, so with n = 40 id 43 gives code 3. A
// negative id marks SOURCE as the complement: 5 arrives as -6. Plain negation could not mark id 0.
// stride and source may be null.
void lse_resolve_source_var(LseParser* lp, int id, int element, int* code, int* element_out,
                            int* stride, int* source) {
  const int n = lp->registry ? lp->registry->numDefinedVars : 0;
  bool is_source = id < 0;
  if (is_source) id = ~id;
  *code = 0;
  *element_out = 0;
  if (stride) *stride = 1;
  if (id >= n + LSE_LOCAL_ID_OFFSET) {
    *code = VAR_CODE_LOCALS;
    *element_out = id - n - LSE_LOCAL_ID_OFFSET;
    // The keyword is dropped after the message, and the reference still resolves as an ordinary
    // local.
    if (is_source) {
      lse_yyerror(lp, &lp->scan, "Cannot use SOURCE keyword with local variables - ignored");
      is_source = false;
    }
  } else if (id < n) {
    resolve_entry(lp->registry->entries[id], element, is_source, code, element_out, stride);
  } else {
    *code = id - n;
  }
  if (source) *source = is_source ? 1 : 0;
}

// Reads ids as lse_resolve_source_var does, but for the target of an assignment. After either
// error the outputs keep their defaults: code 0, element 0, stride 1.
void lse_resolve_assign_var(LseParser* lp, int id, int element, int* code, int* element_out,
                            int* stride) {
  const int n = lp->registry ? lp->registry->numDefinedVars : 0;
  bool is_source = id < 0;
  if (is_source) id = ~id;
  *code = 0;
  *element_out = 0;
  *stride = 1;
  if (id >= n + LSE_LOCAL_ID_OFFSET) {
    *code = VAR_CODE_LOCALS;
    *element_out = id - n - LSE_LOCAL_ID_OFFSET;
  } else if (id < n) {
    const RegistryEntry& entry = lp->registry->entries[id];
    if (entry.varCode == VAR_CODE_OUTPUTS) {
      lse_yyerror(lp, &lp->scan, "Invalid assignment: Cannot assign an output variable");
      return;
    }
    resolve_entry(entry, element, is_source, code, element_out, stride);
  } else if (lp->read_context != 0) {
    *code = id - n;
  } else {
    // Predefined variables are accepted as targets only while read_context is nonzero.
    lse_yyerror(lp, &lp->scan, "Invalid assignment: Cannot assign a predefined variable");
  }
}

// Joins two operands into a relation node in lp->work. coefs[i] holds the relation between subs[i]
// and subs[i + 1], and the last one is 0. Appending c to a chain with subs {a, b} and coefs {r1,
// 0} by r2 gives {a, b, c} and {r1, r2, 0}. On success both operands are emptied; on -1 they still
// own their contents.
int lse_merge_relation_terms(LseParser* lp, Func* left, Func* right, int relation, bool force_new) {
  // With force_new, a left operand that is itself a relation is kept whole as a single child
  // instead of being extended.
  const bool left_chain = !force_new && left->kind == FUNC_RELATION;
  // A right-hand chain is spliced in only when the left is one too; otherwise it becomes a single
  // child.
  const bool right_chain = left_chain && right->kind == FUNC_RELATION;
  const int ln = left_chain ? left->sub_count : 1;
  const int rn = right_chain ? right->sub_count : 1;
  Func out;
  if (left_chain && !right_chain && left->coef_count == ln) {
    // A chain grows the left node's arrays: linear in the chain's length.
    void* subs = left->subs;
    void* coefs = left->coefs;
    const bool grown = lse_grow_array(&subs, ln, rn, sizeof(Func));
    // Stored back at once, because realloc may have moved the block. If growing the coefficients
    // then fails, left still points to valid arrays.
    left->subs = static_cast<Func*>(subs);
    if (!grown || !lse_grow_array(&coefs, ln, rn, sizeof(double))) {
      lse_yyerror(lp, &lp->scan, "Memory allocation error");
      return -1;
    }
    func_init(&out);
    out.kind = FUNC_RELATION;
    out.subs = left->subs;
    out.coefs = static_cast<double*>(coefs);
    out.sub_count = out.coef_count = ln + rn;
    out.subs[ln] = *right;
    out.coefs[ln] = 0.0;
    out.coefs[ln - 1] = relation;
    // The arrays now belong to out, so left must let go of them before anything frees it.
    left->subs = nullptr;
    left->coefs = nullptr;
    left->sub_count = left->coef_count = 0;
    func_init(left);
    func_init(right);
    func_free(&lp->work);
    lp->work = out;
    return 1;
  }
  // The general path builds new arrays. The coefficients start at zero, so two plain operands give
  // {relation, 0}.
  if (new_node(lp, &out, FUNC_RELATION, ln + rn, ln + rn) < 0) return -1;
  if (left_chain) {
    std::memcpy(out.subs, left->subs, sizeof(Func) * static_cast<size_t>(ln));
    // Copies no more coefficients than the node has; missing ones keep the zero from the
    // allocation.
    std::memcpy(
        out.coefs, left->coefs,
        sizeof(double) * static_cast<size_t>(left->coef_count < ln ? left->coef_count : ln));
    free_moved_arrays(left);
  } else {
    out.subs[0] = *left;
  }
  if (right_chain) {
    std::memcpy(out.subs + ln, right->subs, sizeof(Func) * static_cast<size_t>(rn));
    std::memcpy(
        out.coefs + ln, right->coefs,
        sizeof(double) * static_cast<size_t>(right->coef_count < rn ? right->coef_count : rn));
    free_moved_arrays(right);
  } else {
    out.subs[ln] = *right;
  }
  // Overwrites the unused last coefficient of the left part, linking its final operand to the
  // first one on the right.
  out.coefs[ln - 1] = relation;
  func_init(left);
  func_init(right);
  func_free(&lp->work);
  lp->work = out;
  return 1;
}

// Stores the node as an assignment to the local _xTMP, creating that local on first use. Returns 1
// after taking over the node's contents, or 0 after an error message, in which case the node still
// belongs to the caller.
int lse_add_assignment(LseParser* lp, Func* node, bool to_stack) {
  const char* tmp = "_xTMP";
  int k = -1;
  for (int i = 0; i < lp->local_count; ++i)
    if (std::strcmp(lp->locals[i], tmp) == 0) k = i;
  if (k < 0) {
    if (lp->local_count >= LSE_MAX_LOCALS) {
      lse_yyerror(lp, &lp->scan, "Cannot add local variable");
      return 0;
    }
    k = lp->local_count++;
    std::strcpy(lp->locals[k], tmp);
    // Registers the name only when the registry has fewer locals than the parser now uses.
    if (lp->registry && lp->registry->numLocals < lp->local_count &&
        registry_register_variable(&lp->registry, tmp, REG_VAR_LOCAL, REG_CONTAINER_PLAIN, 1, 1, 0,
                                   0) < 0) {
      lse_yyerror(lp, &lp->scan, "Cannot add local variable");
      return 0;
    }
  }
  // Read after the registration, which is handed the address of the registry pointer. The id must
  // be built with the same n that lse_resolve_assign_var subtracts again.
  const int n = lp->registry ? lp->registry->numDefinedVars : 0;
  int code, element, stride;
  lse_resolve_assign_var(lp, n + LSE_LOCAL_ID_OFFSET + k, 0, &code, &element, &stride);
  if (to_stack) {
    const int place = lp->level_base + lp->level_counts[lp->level];
    if (place >= MAX_SUBSPECS) {
      lse_yyerror(lp, &lp->scan, "Too Many subfunctions!! - increase MAX_SUBSPECS");
      return 0;
    }
    lp->stack[place] = *node;
    lp->sub_target_vars[place] = static_cast<int16_t>(code);
    lp->sub_target_elems[place] = static_cast<int16_t>(element);
    lp->sub_target_strides[place] = stride;
    // Index variable 0 with stride 1 is the same default that lse_reset_locals gives the pending
    // assignments.
    lp->sub_index_vars[place] = 0;
    lp->sub_index_strides[place] = 1;
    ++lp->level_counts[lp->level];
  } else {
    if (lp->pending_count >= MAX_ASSIGNMENTS) {
      lse_yyerror(lp, &lp->scan, "Too many assignments! - increase MAX_ASSIGNMENTS");
      return 0;
    }
    const int i = lp->pending_count++;
    lp->pending[i] = *node;
    lp->pending_target_vars[i] = code;
    lp->pending_target_elems[i] = element;
    lp->pending_target_strides[i] = stride;
    lp->pending_index_vars[i] = 0;
    lp->pending_index_strides[i] = 1;
  }
  // The bitwise copy above moved the arrays; emptying the source leaves them a single owner.
  func_init(node);
  return 1;
}

namespace {

// The first of the top n nodes of the current level; null after "parse error" when the level
// holds fewer.
Func* top_nodes(LseParser* lp, int n) {
  // Only the current level is counted, so an operator cannot take operands from an outer level.
  // With level_base 10, a count of 3 and n = 2, the result is slot 11.
  const int count = lp->level_counts[lp->level];
  if (count < n) {
    lse_yyerror(lp, &lp->scan, "parse error");
    return nullptr;
  }
  return &lp->stack[lp->level_base + count - n];
}

}  // namespace

// Replaces the top two nodes by one in lp->work. For a plain variable on the left, the variable
// goes into the node's own fields, and the right side becomes coefs[0] if constant (x and 5 give
// coefs {5}, no children) or else the only child. Any other left side gives two children. On -1
// the operands remain on the stack.
int lse_build_binary_node(LseParser* lp, int kind) {
  Func* left = top_nodes(lp, 2);
  if (!left) return -1;
  Func* right = left + 1;
  Func out;
  if (is_plain_reference(*left)) {
    const bool constant = right->kind == FUNC_CONSTANT && right->sub_count == 0;
    // The allocation comes before any operand is moved or freed, so a failure leaves the level as
    // it was.
    if (new_node(lp, &out, kind, constant ? 1 : 0, constant ? 0 : 1) < 0) return -1;
    lse_take_variable_fields(&out, *left);
    func_free(left);
    if (constant) {
      out.coefs[0] = right->coef_count > 0 ? right->coefs[0] : 0.0;
      func_free(right);
    } else {
      out.subs[0] = *right;
    }
  } else {
    if (new_node(lp, &out, kind, 0, 2) < 0) return -1;
    // The right operand goes first: code that evaluates or prints a two-child node must read
    // subs[1] as the left side.
    out.subs[0] = *right;
    out.subs[1] = *left;
  }
  finish_build(lp, left, 2, out);
  return 1;
}

// Works like the binary case with one operand: a plain variable is folded into the node's fields
// and leaves no children, anything else becomes the single child.
int lse_build_unary_node(LseParser* lp, int kind) {
  Func* top = top_nodes(lp, 1);
  if (!top) return -1;
  Func out;
  const bool plain = is_plain_reference(*top);
  if (new_node(lp, &out, kind, 0, plain ? 0 : 1) < 0) return -1;
  if (plain) {
    lse_take_variable_fields(&out, *top);
    // The variable fields have been copied, so the old node's coefficients are no longer needed.
    func_free(top);
  } else {
    out.subs[0] = *top;
  }
  finish_build(lp, top, 1, out);
  return 1;
}
