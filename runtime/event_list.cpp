#include "runtime/event_list.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Besides the slot chain, an ordered list may keep an index over its slots: a B-tree of slot
// times, so that a place far from the cursor is found in a few cache lines. Separators satisfy
// keys of child i-1 < key[i] <= keys of child i, and stay valid as entries leave; a node
// that empties is unlinked, so no node but the root is ever empty. While the index is on, it
// is the list's order: the slots' neighbour links are left as they were (writing them would
// touch two records far apart in memory at each insertion) and are rebuilt from the leaves
// when a walk needs them or the index goes. Nodes for a split are put aside before anything
// changes, so a failed allocation never leaves slots in no order at all. A list with an index
// holds no slot of NaN time. The append and push operations may break the time order; the
// list then drops its index (`unordered`) and falls back to walking until it is empty again.
//
// The index has one of two widths. While the list is small its nodes are 32 wide: the whole
// index stays in the cache, and a search costs the comparisons it makes and the entries an
// insertion moves. A large list's nodes are 64 wide, one level fewer over 10^5 slots, and are
// fetched whole on the way down, as each level is then a miss. The list changes width by
// rebuilding its index once it grows past kWideSlots slots or shrinks below kNarrowSlots.

namespace {

// A node of the slot index. An inner node holds the least key below each child, in
// ascending order, and the children; its entry 0 has the key -infinity, as child 0 takes
// every time below entry 1's key. A leaf holds slot times and slots in descending order, so
// that the first slot, which leaves the list most often, is the last entry of the leftmost
// leaf and goes without moving the others. Unused keys are NaN, so that counting keys over
// the whole array needs no bound.
template <int Fan>
struct IndexNode {
  alignas(64) double keys[Fan];  // on whole cache lines: a search reads only these
  void* ptrs[Fan];
  int32_t count;
};

constexpr int kNarrowFan = 32;
constexpr int kWideFan = 64;
// Slot counts at which the index turns wide (about where a narrow one needs a fourth level)
// and narrow again; the gap keeps a list that stays near either count from rebuilding often.
constexpr int32_t kWideSlots = 16384;
constexpr int32_t kNarrowSlots = 4096;

constexpr int kMaxDepth = 24;  // (kNarrowFan / 2)^24 entries: deeper than any list can grow
constexpr double kLowest = -std::numeric_limits<double>::infinity();
constexpr double kUnused = std::numeric_limits<double>::quiet_NaN();

// How many pops ahead the first slot's record is fetched in a wide index.
constexpr int kFetchAhead = 4;

// Walk length past which a list of at least kIndexMinSlots slots builds its index.
constexpr int kBuildWalk = 8;
constexpr int32_t kIndexMinSlots = 16;

inline bool before(double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); }

inline bool indexed(const EventList* l) { return l->index_depth > 0; }

// Asks for both cache lines a record may straddle.
inline void fetch_record(const SimEvent* r) {
  __builtin_prefetch(r);
  __builtin_prefetch(reinterpret_cast<const char*>(r) + sizeof(SimEvent) - 1);
}

// The slot index of one width: its nodes hang from the list's index_root, its spare nodes
// from index_spare.
template <int Fan>
struct SlotIndex {
  using Node = IndexNode<Fan>;
  static constexpr bool kWide = Fan == kWideFan;

  // Where a search for a new slot's time ended: the inner nodes passed and the child taken
  // in each, the leaf and the position the time goes to in it.
  struct Path {
    Node* nodes[kMaxDepth];
    int at[kMaxDepth];
    Node* leaf = nullptr;
    int pos = 0;
  };

  static Node* root(const EventList* l) { return static_cast<Node*>(l->index_root); }

  // How many of the node's keys are <= t (Greater false) or > t (Greater true); the NaN
  // keys of unused entries count in neither. The counted keys are a prefix. A narrow node's
  // keys are all compared, side by side, with no step depending on another. In a wide node
  // the last key of each of the first three quarters picks the quarter where the prefix
  // ends, and only that quarter's keys are compared.
  template <bool Greater>
  static int count_keys(const Node* n, double t) {
    const auto counts = [t](double k) { return Greater ? k > t : k <= t; };
    constexpr int kQuarter = Fan / 4;
    const int q = !kWide ? 0
                         : static_cast<int>(counts(n->keys[kQuarter - 1])) +
                               static_cast<int>(counts(n->keys[2 * kQuarter - 1])) +
                               static_cast<int>(counts(n->keys[3 * kQuarter - 1]));
    constexpr int kCompared = kWide ? kQuarter : Fan;
    const double* keys = n->keys + q * kQuarter;
#if defined(__SSE2__)
    const __m128d v = _mm_set1_pd(t);
    const auto compare = [v](const double* at) {  // -1 in each lane whose key counts
      const __m128d k = _mm_loadu_pd(at);
      return _mm_castpd_si128(Greater ? _mm_cmpgt_pd(k, v) : _mm_cmple_pd(k, v));
    };
    __m128i s0 = _mm_setzero_si128();
    __m128i s1 = s0;
    for (int i = 0; i < kCompared; i += 4) {  // two sums, so that the additions overlap
      s0 = _mm_add_epi64(s0, compare(keys + i));
      s1 = _mm_add_epi64(s1, compare(keys + i + 2));
    }
    __m128i sum = _mm_add_epi64(s0, s1);
    sum = _mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum));
    return q * kQuarter - static_cast<int>(_mm_cvtsi128_si64(sum));
#else
    int c = 0;
    for (int i = 0; i < kCompared; ++i) c += counts(keys[i]);
    return q * kQuarter + c;
#endif
  }
  // In a leaf: the place of the greatest time <= t, which is also where a new time t goes.
  static int leaf_place(const Node* n, double t) { return count_keys<true>(n, t); }
  // Child of inner node n whose range holds t (entry 0's key, -infinity, always counts).
  static int child_of(const Node* n, double t) { return count_keys<false>(n, t) - 1; }

  static void spare_node(EventList* l, Node* n) {
    n->ptrs[0] = l->index_spare;
    l->index_spare = n;
    ++l->index_spare_count;
  }

  // Puts nodes aside until `wanted` are spare; false when memory ran out first.
  static bool reserve_nodes(EventList* l, int32_t wanted) {
    while (l->index_spare_count < wanted) {
      Node* n = new (std::nothrow) Node;
      if (n == nullptr) return false;
      spare_node(l, n);
    }
    return true;
  }

  // A cleared node from the spares (reserved beforehand).
  static Node* new_node(EventList* l) {
    Node* n = static_cast<Node*>(l->index_spare);
    l->index_spare = n->ptrs[0];
    --l->index_spare_count;
    n->count = 0;
    for (double& k : n->keys) k = kUnused;
    return n;
  }

  static void free_tree(Node* n, int depth) {
    if (depth > 1)
      for (int i = 0; i < n->count; ++i) free_tree(static_cast<Node*>(n->ptrs[i]), depth - 1);
    delete n;
  }

  static void drop(EventList* l) {
    if (l->index_root != nullptr) free_tree(root(l), l->index_depth);
    while (Node* n = static_cast<Node*>(l->index_spare)) {
      l->index_spare = n->ptrs[0];
      delete n;
    }
  }

  // Writes every slot's neighbour links from the index, in order.
  static void relink_node(const Node* n, int depth, SimEvent** prev) {
    if (depth == 1) {
      for (int i = n->count - 1; i >= 0; --i) {
        SimEvent* s = static_cast<SimEvent*>(n->ptrs[i]);
        s->prev_slot = *prev;
        if (*prev != nullptr) (*prev)->next_slot = s;
        *prev = s;
      }
      return;
    }
    for (int i = 0; i < n->count; ++i)
      relink_node(static_cast<const Node*>(n->ptrs[i]), depth - 1, prev);
  }

  static void relink(EventList* l) {
    SimEvent* prev = nullptr;
    relink_node(root(l), l->index_depth, &prev);
    if (prev != nullptr) prev->next_slot = nullptr;
  }

  static void insert_at(Node* n, int pos, double key, void* ptr) {
    for (int i = n->count; i > pos; --i) {
      n->keys[i] = n->keys[i - 1];
      n->ptrs[i] = n->ptrs[i - 1];
    }
    n->keys[pos] = key;
    n->ptrs[pos] = ptr;
    ++n->count;
  }

  static void erase_at(Node* n, int pos) {
    for (int i = pos + 1; i < n->count; ++i) {
      n->keys[i - 1] = n->keys[i];
      n->ptrs[i - 1] = n->ptrs[i];
    }
    --n->count;
    n->keys[n->count] = kUnused;
  }

  // Moves the greater half of full node n into a new node, which it returns. In an inner
  // node that is the upper half; in a leaf, whose order is descending, the lower one, and
  // the rest moves down to the front.
  static Node* split(EventList* l, Node* n, bool leaf) {
    Node* r = new_node(l);
    constexpr int half = Fan / 2;
    const int from = leaf ? 0 : half;  // first entry that moves
    for (int i = 0; i < half; ++i) {
      r->keys[i] = n->keys[from + i];
      r->ptrs[i] = n->ptrs[from + i];
    }
    if (leaf) {
      for (int i = 0; i < Fan - half; ++i) {
        n->keys[i] = n->keys[half + i];
        n->ptrs[i] = n->ptrs[half + i];
      }
    }
    for (int i = Fan - half; i < Fan; ++i) n->keys[i] = kUnused;
    r->count = half;
    n->count = Fan - half;
    return r;
  }

  // The least key below node n.
  static double least_key(const Node* n, bool leaf) {
    return leaf ? n->keys[n->count - 1] : n->keys[0];
  }

  // Adds slot s at the end of a search path (s's time, not in the index yet), splitting
  // full nodes bottom up; false, with nothing changed, when the nodes a split may need
  // could not be had.
  static bool insert_at_path(EventList* l, SimEvent* s, const Path& path) {
    constexpr int half = Fan / 2;
    if (path.leaf->count == Fan && !reserve_nodes(l, l->index_depth + 1)) return false;
    Node* n = path.leaf;
    int pos = path.pos;
    double key = s->time;
    void* ptr = s;
    bool leaf = true;
    for (int k = l->index_depth - 2;; --k) {
      if (n->count < Fan) {
        insert_at(n, pos, key, ptr);
        return true;
      }
      Node* right = split(l, n, leaf);
      // The new entry joins the half its place lies in: in a leaf the places below `half`
      // are the new node's, in an inner node those beyond `half`.
      if (leaf ? pos < half : pos > half) insert_at(right, leaf ? pos : pos - half, key, ptr);
      else insert_at(n, leaf ? pos - half : pos, key, ptr);
      key = least_key(right, leaf);
      ptr = right;
      if (!leaf) right->keys[0] = kLowest;
      leaf = false;
      if (k < 0) {  // the root split: a new root above both halves
        Node* top = new_node(l);
        top->keys[0] = kLowest;
        top->ptrs[0] = n;
        top->keys[1] = key;
        top->ptrs[1] = right;
        top->count = 2;
        l->index_root = top;
        ++l->index_depth;
        return true;
      }
      n = path.nodes[k];
      pos = path.at[k] + 1;
    }
  }

  // Asks for every cache line of node n at once: a search reads its keys, and the pointer
  // or the count it needs next would otherwise be a second miss after them.
  static void fetch_node(const Node* n) {
    const char* p = reinterpret_cast<const char*>(n);
    for (size_t at = 0; at < sizeof(Node); at += 64) __builtin_prefetch(p + at);
  }

  // Descends to where time t belongs.
  static void descend(const EventList* l, double t, Path* path) {
    Node* n = root(l);
    for (int depth = l->index_depth, k = 0; depth > 1; --depth, ++k) {
      const int c = child_of(n, t);
      path->nodes[k] = n;
      path->at[k] = c;
      n = static_cast<Node*>(n->ptrs[c]);
      if (kWide) fetch_node(n);
    }
    path->leaf = n;
    path->pos = leaf_place(n, t);
  }

  static bool insert(EventList* l, SimEvent* s) {
    Path path;
    descend(l, s->time, &path);
    return insert_at_path(l, s, path);
  }

  static Node* leftmost_leaf(const EventList* l) {
    Node* n = root(l);
    for (int depth = l->index_depth; depth > 1; --depth) n = static_cast<Node*>(n->ptrs[0]);
    return n;
  }

  // The least and the greatest indexed slot (null when the index is empty).
  static SimEvent* least_slot(const EventList* l) {
    const Node* n = leftmost_leaf(l);
    return n->count > 0 ? static_cast<SimEvent*>(n->ptrs[n->count - 1]) : nullptr;
  }
  static SimEvent* greatest_slot(const EventList* l) {
    const Node* n = root(l);
    for (int depth = l->index_depth; depth > 1; --depth)
      n = static_cast<const Node*>(n->ptrs[n->count - 1]);
    return n->count > 0 ? static_cast<SimEvent*>(n->ptrs[0]) : nullptr;
  }

  // Removes slot s from the index (nothing when it is not there). The first slot is found
  // down the leftmost children without comparing.
  static void erase(EventList* l, const SimEvent* s) {
    Path path;
    if (s == l->first) {
      Node* n = root(l);
      for (int depth = l->index_depth, k = 0; depth > 1; --depth, ++k) {
        path.nodes[k] = n;
        path.at[k] = 0;
        n = static_cast<Node*>(n->ptrs[0]);
      }
      path.leaf = n;
      path.pos = n->count - 1;
    } else {
      descend(l, s->time, &path);
    }
    Node* n = path.leaf;
    const int pos = path.pos;
    if (pos < 0 || pos >= n->count || n->ptrs[pos] != s) return;
    erase_at(n, pos);
    // Unlink nodes that emptied, bottom up; the root stays.
    for (int k = l->index_depth - 2; k >= 0 && n->count == 0; --k) {
      spare_node(l, n);
      n = path.nodes[k];
      erase_at(n, path.at[k]);
      if (n->count > 0) n->keys[0] = kLowest;
    }
    // A root with one child gives way to it.
    while (l->index_depth > 1 && root(l)->count == 1) {
      Node* old = root(l);
      l->index_root = old->ptrs[0];
      --l->index_depth;
      spare_node(l, old);
    }
  }

  // Points the index entry of slot old (same time) at its new first record n.
  static void replace(EventList* l, const SimEvent* old, SimEvent* n) {
    Path path;
    descend(l, old->time, &path);
    const int pos = path.pos;
    if (pos < path.leaf->count && path.leaf->ptrs[pos] == old) path.leaf->ptrs[pos] = n;
  }

  // Builds the index over the list's slots (their links are current); false, with the
  // index dropped, when nodes ran out.
  static bool build(EventList* l) {
    if (!reserve_nodes(l, 1)) return false;
    l->index_root = new_node(l);
    l->index_depth = 1;
    for (SimEvent* s = l->first; s != nullptr; s = s->next_slot)
      if (!insert(l, s)) return false;
    return true;
  }

  // Makes r a slot of its own, at the end of the search path when one is given; first and
  // last tell whether r becomes the list's first or last slot. False, with nothing changed,
  // when r cannot go into the index (NaN time, or no memory).
  static bool link(EventList* l, SimEvent* r, const Path* path, bool first, bool last) {
    if (std::isnan(r->time)) return false;
    if (path != nullptr && path->leaf->count < Fan) {  // room in the leaf: nothing above changes
      insert_at(path->leaf, path->pos, r->time, r);
    } else if (!(path != nullptr ? insert_at_path(l, r, *path) : insert(l, r))) {
      return false;
    }
    r->last_in_slot = r;
    r->next_slot = r->prev_slot = nullptr;
    if (first) l->first = r;
    if (last) l->last = r;
    l->num_slots += 1;
    return true;
  }

  // Takes slot s out of the index and sets the list's first and last slots after it.
  static void unlink(EventList* l, SimEvent* s) {
    const bool was_last = s == l->last;
    if (s == l->first) {
      Node* n = leftmost_leaf(l);
      if (n->count > 1 && n->ptrs[n->count - 1] == s) {
        // Nothing above the leaf changes.
        --n->count;
        n->keys[n->count] = kUnused;
        l->first = static_cast<SimEvent*>(n->ptrs[n->count - 1]);
        if (!kWide) {
          __builtin_prefetch(l->first);
          return;
        }
        // Records leave in the leaf's order, so the ones a few pops ahead are fetched now,
        // long before they are read.
        fetch_record(l->first);
        if (n->count > kFetchAhead)
          fetch_record(static_cast<SimEvent*>(n->ptrs[n->count - 1 - kFetchAhead]));
        if (n->count > kFetchAhead + 16) {  // and the leaf's lines those pops read after
          __builtin_prefetch(&n->ptrs[n->count - 1 - kFetchAhead - 16]);
          __builtin_prefetch(&n->keys[n->count - 1 - kFetchAhead - 16]);
        }
        return;
      }
      erase(l, s);
      l->first = least_slot(l);
    } else {
      erase(l, s);
    }
    if (was_last) l->last = greatest_slot(l);
  }

  // Finds the slot of time t, or null with *path where a new slot of that time goes and
  // whether it would be the list's first or last.
  static SimEvent* locate(EventList* l, double t, Path* path, bool* first, bool* last) {
    // Only the cursor's own slot is tried before the index: it is the record touched last,
    // while its neighbours are rarely in the cache.
    SimEvent* c = l->cursor ? l->cursor : l->first;
    if (t == c->time) return c;
    descend(l, t, path);
    const Node* n = path->leaf;
    const int pos = path->pos;
    if (pos < n->count) {  // the last indexed slot not after t
      if (n->keys[pos] == t) return static_cast<SimEvent*>(n->ptrs[pos]);
      // That slot is the last one when it ends the rightmost leaf: the path, just read,
      // tells without the slot's pointer, whose line may still be on its way.
      bool rightmost = pos == 0;
      for (int k = 0; rightmost && k < l->index_depth - 1; ++k)
        rightmost = path->at[k] == path->nodes[k]->count - 1;
      *first = false;
      *last = rightmost;
    } else {  // t comes before the leaf's least slot, which stands first if the leaf is leftmost
      *first = n->ptrs[n->count - 1] == l->first;
      *last = false;
    }
    return nullptr;
  }

  // Checks the tree (see elist_check_index).
  static int check(const EventList* list) {
    // In-order walk of the leaves, each inner key a bound of its child's entries.
    struct Walk {
      std::vector<const SimEvent*> out;
      bool ok = true;
      void visit(const Node* n, int depth, double lo, double hi) {
        if (n->count < 1 || n->count > Fan) ok = false;
        for (int i = n->count; i < Fan; ++i)
          if (!std::isnan(n->keys[i])) ok = false;
        if (depth == 1) {  // a leaf: descending times within the bounds
          for (int i = n->count - 1; i >= 0; --i) {
            const SimEvent* s = static_cast<const SimEvent*>(n->ptrs[i]);
            const double k = n->keys[i];
            if (s->time != k || !(k >= lo && (std::isnan(hi) || k < hi))) ok = false;
            if (i + 1 < n->count && !(n->keys[i + 1] < k)) ok = false;
            out.push_back(s);
          }
          return;
        }
        if (n->keys[0] != kLowest) ok = false;
        for (int i = 0; i < n->count && ok; ++i) {
          const double k = n->keys[i];
          const double next_lo = i == 0 ? lo : k;
          const double next_hi = i + 1 < n->count ? n->keys[i + 1] : hi;
          if (i > 0 && !(k >= lo && (std::isnan(hi) || k < hi))) ok = false;
          visit(static_cast<const Node*>(n->ptrs[i]), depth - 1, next_lo, next_hi);
        }
      }
    } walk;
    const Node* top = root(list);
    if (top->count == 0) {
      if (list->index_depth != 1) return 0;
    } else {
      walk.visit(top, list->index_depth, kLowest, kUnused);
    }
    if (!walk.ok) return 0;
    // The index holds every slot: the first, the last and the number of them.
    const auto& out = walk.out;
    if (static_cast<int32_t>(out.size()) != list->num_slots) return 0;
    if (out.empty()) return list->first == nullptr ? 1 : 0;
    return out.front() == list->first && out.back() == list->last ? 1 : 0;
  }
};

using NarrowIndex = SlotIndex<kNarrowFan>;
using WideIndex = SlotIndex<kWideFan>;

inline bool wide(const EventList* l) { return l->index_fan == kWideFan; }

void drop_index(EventList* l) {
  if (wide(l)) WideIndex::drop(l);
  else NarrowIndex::drop(l);
  l->index_root = l->index_spare = nullptr;
  l->index_spare_count = 0;
  l->index_depth = 0;
  l->index_fan = 0;
}

void relink(EventList* l) {
  if (wide(l)) WideIndex::relink(l);
  else NarrowIndex::relink(l);
}

// Gives up the index of a list that may hold slots: their links are made current first.
void leave_index(EventList* l) {
  if (!indexed(l)) return;
  relink(l);
  drop_index(l);
}

// Builds the index, of the width that suits the number of slots, over the list's slots
// (their links are current); the list stays without one when nodes run out, or when it
// holds a slot of NaN time.
void build_index(EventList* l) {
  if (l->last != nullptr && std::isnan(l->last->time)) return;
  l->index_fan = l->num_slots >= kWideSlots ? kWideFan : kNarrowFan;
  if (!(wide(l) ? WideIndex::build(l) : NarrowIndex::build(l))) drop_index(l);
}

// Rebuilds the index in the other width once the number of slots has moved past the bound
// for it.
void reform_index(EventList* l) {
  if (!indexed(l) || (wide(l) ? l->num_slots >= kNarrowSlots : l->num_slots < kWideSlots)) return;
  leave_index(l);
  build_index(l);
}

// Points the index entry of slot old (same time) at its new first record n.
void index_replace(EventList* l, const SimEvent* old, SimEvent* n) {
  if (wide(l)) WideIndex::replace(l, old, n);
  else NarrowIndex::replace(l, old, n);
}

void mark_unordered(EventList* l) {
  leave_index(l);
  l->unordered = 1;
}

// The list became empty: it is ordered again.
void reset_if_empty(EventList* l) {
  if (l->first == nullptr) {
    l->last = l->cursor = nullptr;
    l->unordered = 0;
    drop_index(l);
  }
}

// Makes r a slot of its own between pred and succ (either may be null) in a list without an
// index.
void link_slot(EventList* l, SimEvent* r, SimEvent* pred, SimEvent* succ) {
  r->prev_slot = pred;
  r->next_slot = succ;
  r->last_in_slot = r;
  if (pred) pred->next_slot = r;
  else l->first = r;
  if (succ) succ->prev_slot = r;
  else l->last = r;
  l->num_slots += 1;
}

// Adds r as the list's new first (front) or last slot, whatever its time.
void link_end(EventList* l, SimEvent* r, bool front) {
  if (l->first == nullptr) {
    link_slot(l, r, nullptr, nullptr);
    return;
  }
  if (indexed(l)) {
    if (wide(l) ? WideIndex::link(l, r, nullptr, front, !front)
                : NarrowIndex::link(l, r, nullptr, front, !front)) {
      reform_index(l);
      return;
    }
    leave_index(l);
  }
  if (front) link_slot(l, r, nullptr, l->first);
  else link_slot(l, r, l->last, nullptr);
}

// Takes slot s out of the list.
void unlink_slot(EventList* l, SimEvent* s) {
  l->num_slots -= 1;
  if (indexed(l)) {
    if (wide(l)) {
      WideIndex::unlink(l, s);
      if (l->num_slots < kNarrowSlots) reform_index(l);
    } else {
      NarrowIndex::unlink(l, s);
    }
    return;
  }
  if (s->prev_slot) s->prev_slot->next_slot = s->next_slot;
  else l->first = s->next_slot;
  if (s->next_slot) s->next_slot->prev_slot = s->prev_slot;
  else l->last = s->prev_slot;
}

// One way of locate_walking's walk from c toward a time t that is not NaN: forward past the
// slots before t, or back past those after it, for at most limit steps. The slot of time t,
// or null with the neighbours between which a new slot goes; null with *long_walk set when
// the walk stops at the limit. Inlined: it is the per-event path of every insertion.
template <bool kForward>
[[gnu::always_inline]] inline SimEvent* walk_toward(EventList* l, SimEvent* c, double t, int limit,
                                                    SimEvent** pred, SimEvent** succ,
                                                    bool* long_walk) {
  for (int steps = 0; c != nullptr && (kForward ? t > c->time : before(t, c->time));
       c = kForward ? c->next_slot : c->prev_slot) {
    if (++steps > limit) {
      *long_walk = true;
      return nullptr;
    }
  }
  if (c == nullptr) {
    *pred = kForward ? l->last : nullptr;
    *succ = kForward ? nullptr : l->first;
    return nullptr;
  }
  if (t == c->time) return c;
  *pred = kForward ? c->prev_slot : c;
  *succ = kForward ? c : c->next_slot;
  return nullptr;
}

// Finds the place of time t in a list without an index: the slot of equal time (returned),
// or null with the neighbours between which a new slot goes. Builds the index, and returns
// null with *built set, when the walk gets long.
SimEvent* locate_walking(EventList* l, double t, SimEvent** pred, SimEvent** succ, bool* built) {
  if (std::isnan(t)) {
    if (l->last && std::isnan(l->last->time)) return l->last;
    *pred = l->last;
    *succ = nullptr;
    return nullptr;
  }
  SimEvent* c = l->cursor ? l->cursor : l->first;
  const int limit = l->unordered ? INT32_MAX : kBuildWalk;
  bool long_walk = false;
  SimEvent* found = before(t, c->time) ? walk_toward<false>(l, c, t, limit, pred, succ, &long_walk)
                                       : walk_toward<true>(l, c, t, limit, pred, succ, &long_walk);
  if (!long_walk) return found;
  if (l->num_slots >= kIndexMinSlots) build_index(l);
  if (indexed(l)) {
    *built = true;
    return nullptr;
  }
  // Too small, a NaN slot, or no memory for an index: walk from the start.
  c = l->first;
  while (c != nullptr && before(c->time, t)) c = c->next_slot;
  if (c != nullptr && t == c->time) return c;
  *pred = c ? c->prev_slot : l->last;
  *succ = c;
  return nullptr;
}

// Puts r in the place of slot in the chain of slots; slot's own links are left as they are.
inline void take_chain_place(EventList* l, const SimEvent* slot, SimEvent* r) {
  r->prev_slot = slot->prev_slot;
  r->next_slot = slot->next_slot;
  if (r->prev_slot) r->prev_slot->next_slot = r;
  else l->first = r;
  if (r->next_slot) r->next_slot->prev_slot = r;
  else l->last = r;
}

// Adds r to slot `slot` of equal time: at the end of its chain, or at its head (lifo).
void join_slot(EventList* l, SimEvent* slot, SimEvent* r, bool lifo, int32_t counted) {
  if (!lifo) {
    slot->last_in_slot->next_in_slot = r;
    slot->last_in_slot = r;
    r->next_slot = r->prev_slot = nullptr;
    slot->counted += counted;
    l->cursor = slot;
    return;
  }
  // r heads the slot, taking over its place, its last record and its count.
  r->last_in_slot = slot->last_in_slot;
  r->next_in_slot = slot;
  r->counted = slot->counted + counted;
  if (indexed(l)) {
    index_replace(l, slot, r);
    r->next_slot = r->prev_slot = nullptr;
    if (l->first == slot) l->first = r;
    if (l->last == slot) l->last = r;
  } else {
    take_chain_place(l, slot, r);
  }
  slot->next_slot = slot->prev_slot = nullptr;
  l->cursor = r;
}

// Inserts r into a list with an index of width Fan; false, with nothing changed, when r
// could not go into the index.
template <int Fan>
bool insert_indexed(EventList* l, SimEvent* r, bool lifo, int32_t counted) {
  typename SlotIndex<Fan>::Path path;
  bool first = false;
  bool last = false;
  SimEvent* slot = SlotIndex<Fan>::locate(l, r->time, &path, &first, &last);
  if (slot != nullptr) {
    join_slot(l, slot, r, lifo, counted);
    return true;
  }
  if (!SlotIndex<Fan>::link(l, r, &path, first, last)) return false;
  l->cursor = r;
  if (Fan == kNarrowFan && l->num_slots >= kWideSlots) reform_index(l);
  return true;
}

int insert(EventList* l, SimEvent* r, bool lifo) {
  r->next_in_slot = nullptr;
  const int32_t counted = r->counted != 0 ? 1 : 0;
  l->num_counted += counted;
  if (l->first == nullptr) {
    link_slot(l, r, nullptr, nullptr);
    l->cursor = r;
    return 1;
  }
  if (std::isnan(r->time)) leave_index(l);  // an index holds no slot of NaN time
  for (;;) {
    if (indexed(l)) {
      if (wide(l) ? insert_indexed<kWideFan>(l, r, lifo, counted)
                  : insert_indexed<kNarrowFan>(l, r, lifo, counted))
        return 1;
      leave_index(l);  // no memory: the list walks from here
    }
    SimEvent* pred = nullptr;
    SimEvent* succ = nullptr;
    bool built = false;
    SimEvent* slot = locate_walking(l, r->time, &pred, &succ, &built);
    if (built) continue;
    if (slot != nullptr) {
      join_slot(l, slot, r, lifo, counted);
    } else {
      link_slot(l, r, pred, succ);
      l->cursor = r;
    }
    return 1;
  }
}

}  // namespace

int elist_init(EventList* list) {
  *list = EventList{};
  return 1;
}

int elist_clear(EventList* list) {
  leave_index(list);
  SimEvent* slot = list->first;
  while (slot != nullptr) {
    SimEvent* next_slot = slot->next_slot;
    SimEvent* r = slot;
    while (r != nullptr) {
      SimEvent* next = r->next_in_slot;
      delete r;
      r = next;
    }
    slot = next_slot;
  }
  return elist_init(list);
}

int elist_link_slots(EventList* list) {
  if (indexed(list)) relink(list);
  return 1;
}

int elist_peek_time(const EventList* list, double* time) {
  if (list->first == nullptr) return -1;
  *time = list->first->time;
  return 1;
}

SimEvent* elist_head(const EventList* list) { return list->first; }

SimEvent* elist_pop(EventList* list) {
  SimEvent* s = list->first;
  if (s == nullptr) return nullptr;
  unlink_slot(list, s);
  list->num_counted -= s->counted;
  if (list->cursor == s) list->cursor = list->first;
  s->next_slot = s->prev_slot = nullptr;
  reset_if_empty(list);
  return s;
}

SimEvent* elist_remove(EventList* list, SimEventHandler handler, void* data, int32_t amount) {
  elist_link_slots(list);
  for (SimEvent* slot = list->first; slot != nullptr; slot = slot->next_slot) {
    SimEvent* before_r = nullptr;
    for (SimEvent* r = slot; r != nullptr; before_r = r, r = r->next_in_slot) {
      if (r->handler != handler || r->data != data) continue;
      slot->counted -= amount;
      list->num_counted -= amount;
      if (before_r != nullptr) {
        before_r->next_in_slot = r->next_in_slot;
        if (slot->last_in_slot == r) slot->last_in_slot = before_r;
      } else if (r->next_in_slot != nullptr) {
        // The next record heads the slot; the links are current here, whether or not the
        // list has an index.
        SimEvent* h = r->next_in_slot;
        h->counted = r->counted;
        h->last_in_slot = r->last_in_slot;
        take_chain_place(list, r, h);
        if (indexed(list)) index_replace(list, r, h);
      } else {
        unlink_slot(list, r);
      }
      if (list->cursor == r) list->cursor = list->first;
      r->next_slot = r->prev_slot = r->next_in_slot = nullptr;
      reset_if_empty(list);
      return r;
    }
  }
  return nullptr;
}

int elist_insert(EventList* list, SimEvent* record) { return insert(list, record, false); }

int elist_insert_lifo(EventList* list, SimEvent* record) { return insert(list, record, true); }

int elist_append_to_front_slot(EventList* list, SimEvent* record) {
  record->next_in_slot = nullptr;
  SimEvent* s = list->first;
  if (s == nullptr) {
    record->counted = record->counted != 0 ? 1 : 0;
    link_slot(list, record, nullptr, nullptr);
    list->num_counted += record->counted;
    return 1;
  }
  s->last_in_slot->next_in_slot = record;
  s->last_in_slot = record;
  record->next_slot = record->prev_slot = nullptr;
  if (record->counted) {
    s->counted += 1;
    list->num_counted += 1;
  }
  return 1;
}

int elist_append_slot(EventList* list, SimEvent* record) {
  record->next_in_slot = nullptr;
  record->counted = record->counted != 0 ? 1 : 0;
  if (list->last != nullptr && !list->unordered && !before(list->last->time, record->time))
    mark_unordered(list);
  link_end(list, record, false);
  list->num_counted += record->counted;
  return 1;
}

int elist_push_front_event(EventList* list, SimEvent* record) {
  record->next_in_slot = nullptr;
  record->counted = record->counted != 0 ? 1 : 0;
  if (list->first != nullptr && !list->unordered && !before(record->time, list->first->time))
    mark_unordered(list);
  link_end(list, record, true);
  list->num_counted += record->counted;
  return 1;
}

int elist_push_front_slot(EventList* list, SimEvent* slot) {
  const bool was_empty = list->first == nullptr;
  if (!was_empty && !list->unordered && !before(slot->time, list->first->time))
    mark_unordered(list);
  SimEvent* last = slot->last_in_slot;
  link_end(list, slot, true);
  slot->last_in_slot = last;
  list->num_counted += slot->counted;
  if (was_empty) list->cursor = slot;
  return 1;
}

int elist_check_index(const EventList* list) {
  if (!indexed(list)) return 1;
  // A wide index at kNarrowSlots slots or more, a narrow one below kWideSlots.
  if (wide(list) ? list->num_slots < kNarrowSlots
                 : list->index_fan != kNarrowFan || list->num_slots >= kWideSlots)
    return 0;
  return wide(list) ? WideIndex::check(list) : NarrowIndex::check(list);
}
