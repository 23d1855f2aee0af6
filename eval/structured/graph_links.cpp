// INSERT LINK and LINKED. Edge ends are stored raw and compared by number only.

#include <algorithm>
#include <utility>
#include <vector>

#include "eval/handlers.h"
#include "eval/structured/record_io.h"
#include "eval/structured/struct_ref.h"

double fn_struct_insert_link(EvalContext& cx, Func* node) {
  LinkContainer* c = fn_struct_obtain(cx, node);
  if (!c) return 0.0;
  const LinkId id = c->id;
  const int32_t a = fn_struct_sub_int(cx, node, 1);
  const int32_t b = fn_struct_sub_int(cx, node, 2);
  c = link_container(id);
  if (!c || c->type != LINK_GRAPH || a == 0 || b == 0) return 0.0;
  const double* rec = fn_record_source(cx, &node->subs[3], c->edge_width);
  if (!rec) return 0.0;
  return link_add_edge(c, a, b, rec) ? 1.0 : 0.0;
}

namespace {

bool direct_link(const LinkContainer* g, int32_t a, int32_t b) {
  for (const LinkEdge* e = link_edge(g->first_edge); e; e = link_edge(e->next)) {
    if ((e->end_a == a && e->end_b == b) || (e->end_b == a && e->end_a == b)) return true;
  }
  return false;
}

// The transitive test: a search from a over the edges, each followed either way. It answers
// as a search that expands each node found once and tests every edge of an expanded node for
// b: true when b is reachable from a, or, for b = a, when an edge touches a. The adjacency is
// built once per call (sorted pairs), so the cost is E log E, not nodes x edges.
bool transitive_link(const LinkContainer* g, int32_t a, int32_t b) {
  thread_local std::vector<std::pair<int32_t, int32_t>> adjacent;  // (node, neighbour)
  thread_local std::vector<int32_t> pending;
  thread_local std::vector<char> visited;
  adjacent.clear();
  for (const LinkEdge* e = link_edge(g->first_edge); e; e = link_edge(e->next)) {
    adjacent.emplace_back(e->end_a, e->end_b);
    if (e->end_a != e->end_b) adjacent.emplace_back(e->end_b, e->end_a);
  }
  std::sort(adjacent.begin(), adjacent.end());
  auto first_of = [](int32_t node) {
    return std::lower_bound(adjacent.begin(), adjacent.end(), std::make_pair(node, INT32_MIN));
  };
  visited.assign(adjacent.size(), 0);  // marked at a node's first pair
  pending.clear();
  pending.push_back(a);
  auto start = first_of(a);
  if (start != adjacent.end() && start->first == a) visited[start - adjacent.begin()] = 1;
  while (!pending.empty()) {
    const int32_t x = pending.back();
    pending.pop_back();
    for (auto it = first_of(x); it != adjacent.end() && it->first == x; ++it) {
      const int32_t y = it->second;
      if (y == b) return true;
      auto at = first_of(y);
      char& seen = visited[at - adjacent.begin()];  // y has pairs of its own: (y, x)
      if (!seen) {
        seen = 1;
        pending.push_back(y);
      }
    }
  }
  return false;
}

}  // namespace

double fn_struct_linked(EvalContext& cx, Func* node) {
  const LinkContainer* g = fn_struct_read(cx, node);
  if (!g) return 0.0;
  const LinkId id = g->id;
  const int32_t a = fn_struct_sub_int(cx, node, 1);
  const int32_t b = fn_struct_sub_int(cx, node, 2);
  if (a == 0 || b == 0) return 0.0;
  const int32_t t = fn_struct_sub_int(cx, node, 3);
  g = link_container(id);
  if (!g || g->type != LINK_GRAPH) return 0.0;
  return (t == 0 ? direct_link(g, a, b) : transitive_link(g, a, b)) ? 1.0 : 0.0;
}
