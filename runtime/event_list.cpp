#include "runtime/event_list.h"

#include <cmath>

// Besides the slot chain, an ordered list keeps a red-black tree over its slots (in-order =
// list order), so that a place far from the cursor is found in logarithmic time. Slots are
// kept in a total order in which a NaN time comes after every number and equals other NaNs.
// The append and push operations may break the time order; the list then drops its tree
// (`unordered`) and falls back to walking until it is empty again.

namespace {

// Steps the insertion walk takes from the cursor before it asks the tree.
constexpr int kWalkLimit = 1;

inline bool before(double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); }

inline bool indexed(const EventList* l) { return !l->unordered; }

inline bool red(const SimEvent* n) { return n != nullptr && n->tree_red; }

void set_child(EventList* l, SimEvent* parent, SimEvent* old_child, SimEvent* new_child) {
    if (parent == nullptr)
        l->tree_root = new_child;
    else if (parent->tree_left == old_child)
        parent->tree_left = new_child;
    else
        parent->tree_right = new_child;
}

// The tree code is written for one side; the other side swaps the two child links.
using Link = SimEvent* SimEvent::*;
constexpr Link kLeft = &SimEvent::tree_left;
constexpr Link kRight = &SimEvent::tree_right;

// Rotates x down towards side L: its child on the other side takes its place.
template <Link L, Link R>
void rotate(EventList* l, SimEvent* x) {
    SimEvent* y = x->*R;
    x->*R = y->*L;
    if (y->*L) (y->*L)->tree_parent = x;
    y->tree_parent = x->tree_parent;
    set_child(l, x->tree_parent, x, y);
    y->*L = x;
    x->tree_parent = y;
}

// One step of the insertion fix-up where n's red parent p is grandparent g's L child.
// Returns the node to continue from.
template <Link L, Link R>
SimEvent* insert_step(EventList* l, SimEvent* n, SimEvent* p, SimEvent* g) {
    SimEvent* u = g->*R;
    if (red(u)) {
        p->tree_red = u->tree_red = 0;
        g->tree_red = 1;
        return g;
    }
    if (n == p->*R) {
        n = p;
        rotate<L, R>(l, n);
        p = n->tree_parent;
    }
    p->tree_red = 0;
    g->tree_red = 1;
    rotate<R, L>(l, g);
    return n;
}

// Hangs n below parent (on the given side, which must be free) and rebalances.
void tree_attach(EventList* l, SimEvent* n, SimEvent* parent, bool left) {
    n->tree_parent = parent;
    n->tree_left = n->tree_right = nullptr;
    n->tree_red = 1;
    if (parent == nullptr)
        l->tree_root = n;
    else if (left)
        parent->tree_left = n;
    else
        parent->tree_right = n;
    while (n != l->tree_root && n->tree_parent->tree_red) {
        SimEvent* p = n->tree_parent;
        SimEvent* g = p->tree_parent;
        n = p == g->tree_left ? insert_step<kLeft, kRight>(l, n, p, g)
                              : insert_step<kRight, kLeft>(l, n, p, g);
    }
    l->tree_root->tree_red = 0;
}

// Inserts slot n into the tree between its list neighbours pred and succ (either may be null).
void tree_insert_between(EventList* l, SimEvent* n, SimEvent* pred, SimEvent* succ) {
    if (pred != nullptr && pred->tree_right == nullptr)
        tree_attach(l, n, pred, false);
    else if (succ != nullptr)
        tree_attach(l, n, succ, true);  // succ is the leftmost of pred's right subtree
    else
        tree_attach(l, n, pred, false);
}

// One step of the removal fix-up where x (black, possibly null) is parent xp's L child.
template <Link L, Link R>
void erase_step(EventList* l, SimEvent*& x, SimEvent*& xp) {
    SimEvent* w = xp->*R;
    if (red(w)) {
        w->tree_red = 0;
        xp->tree_red = 1;
        rotate<L, R>(l, xp);
        w = xp->*R;
    }
    if (!red(w->*L) && !red(w->*R)) {
        w->tree_red = 1;
        x = xp;
        xp = x->tree_parent;
        return;
    }
    if (!red(w->*R)) {
        (w->*L)->tree_red = 0;
        w->tree_red = 1;
        rotate<R, L>(l, w);
        w = xp->*R;
    }
    w->tree_red = xp->tree_red;
    xp->tree_red = 0;
    (w->*R)->tree_red = 0;
    rotate<L, R>(l, xp);
    x = l->tree_root;
}

void transplant(EventList* l, SimEvent* u, SimEvent* v) {
    set_child(l, u->tree_parent, u, v);
    if (v) v->tree_parent = u->tree_parent;
}

void tree_erase(EventList* l, SimEvent* z) {
    SimEvent* x;
    SimEvent* xp;
    int removed_red = z->tree_red;
    if (z->tree_left == nullptr) {
        x = z->tree_right;
        xp = z->tree_parent;
        transplant(l, z, x);
    } else if (z->tree_right == nullptr) {
        x = z->tree_left;
        xp = z->tree_parent;
        transplant(l, z, x);
    } else {
        SimEvent* y = z->tree_right;
        while (y->tree_left) y = y->tree_left;
        removed_red = y->tree_red;
        x = y->tree_right;
        if (y->tree_parent == z) {
            xp = y;
        } else {
            xp = y->tree_parent;
            transplant(l, y, x);
            y->tree_right = z->tree_right;
            y->tree_right->tree_parent = y;
        }
        transplant(l, z, y);
        y->tree_left = z->tree_left;
        y->tree_left->tree_parent = y;
        y->tree_red = z->tree_red;
    }
    if (removed_red) return;
    while (x != l->tree_root && !red(x)) {
        if (x == xp->tree_left)
            erase_step<kLeft, kRight>(l, x, xp);
        else
            erase_step<kRight, kLeft>(l, x, xp);
    }
    if (x) x->tree_red = 0;
}

// Puts n in old's place in the tree (a new first record of the same slot).
void tree_replace(EventList* l, SimEvent* old, SimEvent* n) {
    n->tree_parent = old->tree_parent;
    n->tree_left = old->tree_left;
    n->tree_right = old->tree_right;
    n->tree_red = old->tree_red;
    set_child(l, old->tree_parent, old, n);
    if (n->tree_left) n->tree_left->tree_parent = n;
    if (n->tree_right) n->tree_right->tree_parent = n;
}

void mark_unordered(EventList* l) {
    l->unordered = 1;
    l->tree_root = nullptr;
}

// The list became empty: it is ordered again.
void reset_if_empty(EventList* l) {
    if (l->first == nullptr) {
        l->last = l->cursor = nullptr;
        l->tree_root = nullptr;
        l->unordered = 0;
    }
}

// Makes r a slot of its own between pred and succ (either may be null).
void link_slot(EventList* l, SimEvent* r, SimEvent* pred, SimEvent* succ) {
    r->prev_slot = pred;
    r->next_slot = succ;
    r->last_in_slot = r;
    if (pred)
        pred->next_slot = r;
    else
        l->first = r;
    if (succ)
        succ->prev_slot = r;
    else
        l->last = r;
    if (indexed(l)) tree_insert_between(l, r, pred, succ);
    l->num_slots += 1;
}

void unlink_slot(EventList* l, SimEvent* s) {
    if (indexed(l)) tree_erase(l, s);
    if (s->prev_slot)
        s->prev_slot->next_slot = s->next_slot;
    else
        l->first = s->next_slot;
    if (s->next_slot)
        s->next_slot->prev_slot = s->prev_slot;
    else
        l->last = s->prev_slot;
    l->num_slots -= 1;
}

// Finds the place of time t: the slot of equal time (returned), or null with the neighbours
// between which a new slot goes.
SimEvent* locate(EventList* l, double t, SimEvent** pred, SimEvent** succ) {
    if (std::isnan(t)) {
        if (l->last && std::isnan(l->last->time)) return l->last;
        *pred = l->last;
        *succ = nullptr;
        return nullptr;
    }
    SimEvent* c = l->cursor ? l->cursor : l->first;
    int steps = 0;
    bool use_tree = false;
    if (!before(t, c->time)) {
        while (c != nullptr && t > c->time) {
            if (++steps > kWalkLimit && indexed(l)) {
                use_tree = true;
                break;
            }
            c = c->next_slot;
        }
        if (!use_tree) {
            if (c == nullptr) {
                *pred = l->last;
                *succ = nullptr;
                return nullptr;
            }
            if (t == c->time) return c;
            *pred = c->prev_slot;
            *succ = c;
            return nullptr;
        }
    } else {
        while (c != nullptr && before(t, c->time)) {
            if (++steps > kWalkLimit && indexed(l)) {
                use_tree = true;
                break;
            }
            c = c->prev_slot;
        }
        if (!use_tree) {
            if (c == nullptr) {
                *pred = nullptr;
                *succ = l->first;
                return nullptr;
            }
            if (t == c->time) return c;
            *pred = c;
            *succ = c->next_slot;
            return nullptr;
        }
    }
    // Descend the tree to the first slot not before t (a NaN slot comes after every t);
    // the choice of child is a select rather than a branch, as the comparisons are random.
    SimEvent* n = l->tree_root;
    SimEvent* bound = nullptr;
    while (n != nullptr) {
        // Both children start loading before the comparison picks one.
        __builtin_prefetch(n->tree_left);
        __builtin_prefetch(n->tree_right);
        const bool right = t > n->time;
        bound = right ? bound : n;
        n = *(right ? &n->tree_right : &n->tree_left);
    }
    if (bound != nullptr && t == bound->time) return bound;
    *pred = bound ? bound->prev_slot : l->last;
    *succ = bound;
    return nullptr;
}

int insert(EventList* l, SimEvent* r, bool lifo) {
    r->next_in_slot = nullptr;
    const int32_t counted = r->counted != 0 ? 1 : 0;
    if (l->first == nullptr) {
        link_slot(l, r, nullptr, nullptr);
        l->cursor = r;
        l->num_counted += counted;
        return 1;
    }
    SimEvent* pred = nullptr;
    SimEvent* succ = nullptr;
    SimEvent* slot = locate(l, r->time, &pred, &succ);
    if (slot == nullptr) {
        link_slot(l, r, pred, succ);
        l->cursor = r;
    } else if (!lifo) {
        slot->last_in_slot->next_in_slot = r;
        slot->last_in_slot = r;
        r->next_slot = r->prev_slot = nullptr;
        slot->counted += counted;
        l->cursor = slot;
    } else {
        // r heads the slot, taking over its links, its last record and its count.
        r->next_slot = slot->next_slot;
        r->prev_slot = slot->prev_slot;
        r->last_in_slot = slot->last_in_slot;
        r->next_in_slot = slot;
        r->counted = slot->counted + counted;
        if (r->prev_slot) r->prev_slot->next_slot = r; else l->first = r;
        if (r->next_slot) r->next_slot->prev_slot = r; else l->last = r;
        if (indexed(l)) tree_replace(l, slot, r);
        slot->next_slot = slot->prev_slot = nullptr;
        l->cursor = r;
    }
    l->num_counted += counted;
    return 1;
}

}  // namespace

int elist_init(EventList* list) {
    *list = EventList{};
    return 1;
}

int elist_clear(EventList* list) {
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
                SimEvent* h = r->next_in_slot;
                h->counted = r->counted;
                h->last_in_slot = r->last_in_slot;
                h->prev_slot = r->prev_slot;
                h->next_slot = r->next_slot;
                if (h->prev_slot) h->prev_slot->next_slot = h; else list->first = h;
                if (h->next_slot) h->next_slot->prev_slot = h; else list->last = h;
                if (indexed(list)) tree_replace(list, r, h);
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
    if (list->last != nullptr && indexed(list) && !before(list->last->time, record->time))
        mark_unordered(list);
    link_slot(list, record, list->last, nullptr);
    list->num_counted += record->counted;
    return 1;
}

int elist_push_front_event(EventList* list, SimEvent* record) {
    record->next_in_slot = nullptr;
    record->counted = record->counted != 0 ? 1 : 0;
    if (list->first != nullptr && indexed(list) && !before(record->time, list->first->time))
        mark_unordered(list);
    link_slot(list, record, nullptr, list->first);
    list->num_counted += record->counted;
    return 1;
}

int elist_push_front_slot(EventList* list, SimEvent* slot) {
    const bool was_empty = list->first == nullptr;
    if (!was_empty && indexed(list) && !before(slot->time, list->first->time))
        mark_unordered(list);
    SimEvent* last = slot->last_in_slot;
    link_slot(list, slot, nullptr, list->first);
    slot->last_in_slot = last;
    list->num_counted += slot->counted;
    if (was_empty) list->cursor = slot;
    return 1;
}
