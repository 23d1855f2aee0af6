// UNION, INTERSECTION and SUBTRACT: operand a (sub-expression 0) changes in place by operand b
// (sub-expression 1, read at its code, element and stride only). Records are equal when their
// bytes are; records of containers of different widths are never equal. Membership goes
// through a hash index of the searched container's records, so an operation costs the sum of
// the two sizes, not their product; the result is the one a walk of linear searches gives.

#include <cstring>
#include <vector>

#include "eval/handlers.h"
#include "eval/structured/struct_ref.h"

namespace {

uint64_t record_hash(const double* data, int32_t width) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(width);
  for (int32_t i = 0; i < width; ++i) {
    uint64_t bits;
    std::memcpy(&bits, data + i, sizeof bits);
    h ^= bits + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  }
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 29);
}

// Open-addressing set of record data pointers of one width. The buffers are kept between
// calls, so a warm index allocates nothing; the records must outlive the index's use.
class RecordIndex {
 public:
  void reset(int32_t width, int64_t expected) {
    width_ = width;
    size_t n = 16;
    while (n < static_cast<size_t>(expected) * 2) n <<= 1;
    slots_.assign(n, nullptr);
    mask_ = n - 1;
    used_ = 0;
  }
  bool contains(const double* rec) const {
    for (size_t i = record_hash(rec, width_) & mask_;; i = (i + 1) & mask_) {
      if (!slots_[i]) return false;
      if (link_records_equal(slots_[i], rec, width_)) return true;
    }
  }
  void insert(const double* rec) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    place(rec);
  }
  // Every record of c: its chain, or a tree's nodes.
  void fill(const LinkContainer* c) {
    reset(c->width, c->count);
    if (c->type == LINK_TREE) {
      const LinkTreeNode* root = link_tree_node(c->root);
      for (const LinkTreeNode* n = root; n; n = link_tree_preorder_next(n, root)) insert(n->data());
    } else {
      for (const LinkElement* e = link_element(c->first); e; e = link_element(e->next))
        insert(e->data());
    }
  }

 private:
  void place(const double* rec) {
    size_t i = record_hash(rec, width_) & mask_;
    while (slots_[i]) {
      if (link_records_equal(slots_[i], rec, width_)) return;
      i = (i + 1) & mask_;
    }
    slots_[i] = rec;
    ++used_;
  }
  void grow() {
    std::vector<const double*> old;
    old.swap(slots_);
    slots_.assign(old.size() * 2, nullptr);
    mask_ = slots_.size() - 1;
    used_ = 0;
    for (const double* r : old)
      if (r) place(r);
  }

  std::vector<const double*> slots_;
  size_t mask_ = 0;
  size_t used_ = 0;
  int32_t width_ = 0;
};

RecordIndex& scratch_index() {
  thread_local RecordIndex index;
  return index;
}

// Operand b's container, or null (0 quietly, anything else reported once).
LinkContainer* operand_b(EvalContext& cx, Func* node) {
  return fn_struct_container(node, fn_struct_operand_handle(cx, &node->subs[1]));
}

// Removes from a every element whose membership in index equals remove_members.
void remove_by(LinkContainer* a, const RecordIndex* index, bool remove_members) {
  LinkId id = a->first;
  while (LinkElement* e = link_element(id)) {
    id = e->next;
    const bool member = index && index->contains(e->data());
    if (member == remove_members) link_remove_chain_element(a, e);
  }
}

}  // namespace

double fn_struct_union(EvalContext& cx, Func* node) {
  const double ha = fn_struct_handle(cx, node);
  LinkContainer* a = fn_struct_container(node, ha);
  if (ha != 0.0 && !a) return 0.0;
  const LinkContainer* b = operand_b(cx, node);
  if (!b || b->count <= 0 || a == b) return 0.0;
  if (a && a->width != b->width) return 0.0;
  RecordIndex& index = scratch_index();
  if (a) index.fill(a);
  else index.reset(b->width, b->count);
  const LinkId bid = b->id;
  for (LinkId id = b->first; LinkElement* e = link_element(id);) {
    id = e->next;
    if (index.contains(e->data())) continue;
    if (!a) {
      a = fn_struct_create(cx, node);
      if (!a) continue;  // reported; the next element tries again
      if (a->width != b->width || !link_container(bid)) return 0.0;
    }
    if (a->type == LINK_TREE) {
      link_add_element(cx, node, a, e->data());  // reports the refusal
      continue;
    }
    if (LinkElement* added = link_add_element(cx, node, a, e->data())) index.insert(added->data());
  }
  return 0.0;
}

double fn_struct_intersection(EvalContext& cx, Func* node) {
  LinkContainer* a = fn_struct_read(cx, node);
  if (!a) return 0.0;
  const LinkId aid = a->id;
  const LinkContainer* b = operand_b(cx, node);
  a = link_container(aid);
  if (!a || a == b) return 0.0;
  if (!b || b->count <= 0 || b->width != a->width) {
    remove_by(a, nullptr, false);
    return 0.0;
  }
  RecordIndex& index = scratch_index();
  index.fill(b);
  remove_by(a, &index, false);
  return 0.0;
}

double fn_struct_subtraction(EvalContext& cx, Func* node) {
  LinkContainer* a = fn_struct_read(cx, node);
  if (!a) return 0.0;
  const LinkId aid = a->id;
  const LinkContainer* b = operand_b(cx, node);
  a = link_container(aid);
  if (!a || !b || b->count <= 0) return 0.0;
  if (a == b) {
    remove_by(a, nullptr, false);
    return 0.0;
  }
  if (b->width != a->width) return 0.0;
  RecordIndex& index = scratch_index();
  index.fill(b);
  remove_by(a, &index, true);
  return 0.0;
}
