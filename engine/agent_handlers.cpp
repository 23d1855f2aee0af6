// Landscape agents: records, release chain, init, immigration, filling, the population step,
// placement and movement.
#include "engine/agent_handlers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/life_cycle.h"
#include "engine/work_state.h"
#include "eval/layer_changed.h"
#include "eval/region_walk.h"
#include "runtime/error_report.h"
#include "runtime/random.h"
#include "runtime/scheduler.h"

namespace {

constexpr const char* kModule = "LSE";
constexpr uint32_t kPopulationMagic = 0x4C534150;  // "LSAP"
// Counts of agents, offspring, groups and populations above this are refused: no model needs
// them, and honouring them would allocate without bound.
constexpr double kMaxCount = 1e6;

AgentStats g_stats{};
// Live populations (a population that is never stepped again stays until the run's records
// are released) and released ones kept for reuse, so that a scheduled step can always check
// its record's mark. Groups and agents go back to the work state's pools.
AgentPopulation* g_live = nullptr;
AgentPopulation* g_free_populations = nullptr;
int32_t g_count_reported = 0;

bool uniform_kind(int kind) {
  return kind == FUNC_ZERO || kind == FUNC_ONE || kind == FUNC_CONSTANT;
}

// A count read from a property: truncated (agents, offspring) or rounded (groups,
// populations); NaN and negatives give 0, a count above the limit is reported once per run
// and gives 0.
int64_t checked_count(LandscapeEvent* e, int slot, const char* what, bool round) {
  const double v = lse_value(e, slot);
  const double c = round ? std::floor(v + 0.5) : std::trunc(v);
  if (!(c > 0)) return 0;
  if (c > kMaxCount) {
    if (!g_count_reported) {
      g_count_reported = 1;
      char text[200];
      std::snprintf(text, sizeof text,
                    "Landscape agent %s: %s of %g is out of range (0 to %g); none are made",
                    e->name, what, v, kMaxCount);
      report_error(text, kModule);
    }
    return 0;
  }
  return static_cast<int64_t>(c);
}

void clear_agent_slots(VariableFrame* f, Agent* a) {
  void** s = f->slots;
  if (s[VAR_CODE_CELL_VARS] == a->vars) s[VAR_CODE_CELL_VARS] = nullptr;
  if (s[VAR_CODE_SOURCE_CELL_VARS] == a->vars) s[VAR_CODE_SOURCE_CELL_VARS] = nullptr;
  for (int code : {VAR_CODE_LOCATION, VAR_CODE_SOURCE_LOCATION})
    if (s[code] == &a->location || s[code] == &a->previous_location) s[code] = nullptr;
}

void point_at_population(VariableFrame* f, AgentPopulation* p) {
  f->slots[VAR_CODE_EVENT_ID] = &p->id;
  f->slots[VAR_CODE_EVENT_VARS] = p->vars;
}

// Frees the population record; frame slots 10 and 4 and the event's current reference follow.
void release_population(AgentPopulation* p) {
  LandscapeEvent* e = p->event;
  VariableFrame* f = e->frame;
  if (e->current_vars == p->vars) {
    e->current_vars = nullptr;
    f->slots[VAR_CODE_EVENT_VARS] = nullptr;
  } else {
    f->slots[VAR_CODE_EVENT_VARS] = e->current_vars;
  }
  f->slots[VAR_CODE_EVENT_ID] = nullptr;
  p->magic = 0;
  (p->prev_live ? p->prev_live->next_live : g_live) = p->next_live;
  if (p->next_live) p->next_live->prev_live = p->prev_live;
  --g_stats.populations;
  p->next_live = g_free_populations;
  g_free_populations = p;
}

// Frees a population's groups and agents without their END lists; the frame (null: the
// event may be gone) forgets them.
void drop_records(AgentPopulation* p, VariableFrame* f) {
  while (AgentGroup* g = p->first_group) {
    while (Agent* a = g->first_agent) {
      g->first_agent = a->next;
      if (f) clear_agent_slots(f, a);
      --g_stats.agents;
      lse_give_pooled(lse_work.free_agents, a);
    }
    p->first_group = g->next;
    --g_stats.groups;
    lse_give_pooled(lse_work.free_groups, g);
  }
  p->last_group = nullptr;
  p->group_count = 0;
  if (f) f->slots[VAR_CODE_CLUSTER_VARS] = nullptr;
}

// Takes an empty group out of its population and frees it; END GROUP runs first, and END
// POPULATION with the population's release when it was the last group.
void end_group(AgentGroup* g) {
  AgentPopulation* p = g->population;
  LandscapeEvent* e = p->event;
  VariableFrame* f = e->frame;
  f->slots[VAR_CODE_CLUSTER_VARS] = g->vars;
  lse_run_all(e, LSE_END_CLUSTER);
  (g->prev ? g->prev->next : p->first_group) = g->next;
  (g->next ? g->next->prev : p->last_group) = g->prev;
  --g_stats.groups;
  lse_give_pooled(lse_work.free_groups, g);
  f->slots[VAR_CODE_CLUSTER_VARS] = nullptr;
  if (--p->group_count <= 0) {
    point_at_population(f, p);
    lse_run_all(e, LSE_END_EVENT);
    release_population(p);
  }
}

// The static-region test of AGENT LOCATION: a STATIC REGION (form exactly 1), REGION WHOLE MAP
// only with a sub-expression.
bool static_location(const LandscapeEvent* e) {
  const Func& loc = e->slots[LSE_EVENT_LOCATION].main;
  if (!func_kind_is_region(loc.kind) || loc.form != 1) return false;
  return loc.kind != FUNC_REGION_WHOLE_MAP || loc.sub_count >= 1;
}

double coef(const Func& f, int i) { return i < f.coef_count ? f.coefs[i] : 0.0; }

// The number of cells a placement or move region can hold, for the probability capacity.
int64_t region_bound(const Func& f, int64_t cells) {
  double b = static_cast<double>(cells);
  if (f.kind == FUNC_REGION_RECT && f.sub_count <= 1)
    b = std::trunc((coef(f, 2) - coef(f, 0) + 1) * (coef(f, 3) - coef(f, 1) + 1));
  else if (f.kind == FUNC_REGION_CENTRED && f.sub_count <= 1)
    b = std::trunc((2 * coef(f, 1) + 1) * (2 * coef(f, 1) + 1) -
                   (2 * coef(f, 0) - 1) * (2 * coef(f, 0) - 1));
  if (!(b > 0)) return 0;
  return b > static_cast<double>(cells) ? cells : static_cast<int64_t>(b);
}

// One placement's or move's candidates and weights, on the auxiliary layers from the tops
// recorded at its start; given back at its end.
struct Candidates : LseAuxMark {
  LandscapeEvent* e;
  VariableFrame* f;
  int loc_slot, prob_slot;
  bool weighted;
  int32_t here = 0;
  int64_t count = 0;
  double total = 0.0;

  Candidates(LandscapeEvent* event, bool move, bool w)
      : e(event),
        f(event->frame),
        loc_slot(move ? LSE_SPREAD_LOCATION : LSE_EVENT_LOCATION),
        prob_slot(move ? LSE_SPREAD_PROB_INIT : LSE_PROB_INIT),
        weighted(w) {}
  ~Candidates() {
    if (f->slots[VAR_CODE_LOCATION] == &here) f->slots[VAR_CODE_LOCATION] = nullptr;
  }

  double* weight() const { return prob(); }

  // The weight of candidate c in single precision: list A of the weight slot at c, its value.
  double weight_at(int32_t c) {
    here = c;
    lse_run_at(e, prob_slot, false, &here);
    f->slots[VAR_CODE_LOCATION] = &here;
    return static_cast<float>(lse_value(e, prob_slot));
  }

  // The region's cells around origin (the static list when given), each kept as the
  // routine's weighting asks. False after a reported failure.
  bool gather(int32_t origin, int32_t static_list) {
    const int64_t n = lse_list_region_cells(e, loc_slot, static_list, origin, &here);
    if (n < 0) return false;
    lse_work.aux_loc_top = loc_base + n;
    if (weighted && !lse_reserve_probabilities(n)) return false;
    const bool lists = lse_has_list(e, loc_slot, true) || lse_has_list(e, prob_slot);
    int64_t k = 0;
    for (int64_t i = 0; i < n; ++i) {
      const int32_t c = cand()[i];
      if (lists) {
        here = c;
        lse_run_at(e, loc_slot, true, &here);
      }
      if (!weighted) {
        if (lists) lse_run_at(e, prob_slot, false, &here);
        continue;
      }
      const double w = weight_at(c);
      if (!(w > 0)) continue;
      cand()[k] = c;
      weight()[k] = w;
      total += w;
      ++k;
    }
    count = weighted ? k : n;
    lse_work.aux_loc_top = loc_base + count;
    if (weighted) lse_work.aux_prob_top = prob_base + count;
    return true;
  }

  // Marks of the candidates already chosen (draws without replacement), on the probability
  // layer above the weights once reserve_marks has made room.
  double* marks() const { return weight() + count; }
  bool reserve_marks() {
    if (!lse_reserve_probabilities(count)) return false;
    std::fill(marks(), marks() + count, 0.0);
    lse_work.aux_prob_top = prob_base + 2 * count;
    return true;
  }

  // The walk of a weighted draw: the first candidate (not yet chosen, with marks) at which the
  // running sum of weights exceeds r, or -1 when the walk passes the last one.
  int64_t walk(double r, bool marked) const {
    double sum = 0.0;
    for (int64_t i = 0; i < count; ++i) {
      if (marked && marks()[i] != 0.0) continue;
      sum += weight()[i];
      if (sum > r) return i;
    }
    return -1;
  }
};

double draw_below(double total) {
  const double r = random_uniform() * total;
  return r == total ? total - 1.2e-7 : r;
}

// The number of agents to place once candidates are known, limited to them without
// replacement.
int64_t agents_to_place(LandscapeEvent* e, int64_t candidates, bool replacement) {
  lse_run_all(e, LSE_NUMBER_OF_ACTIVE_CELLS);
  const int64_t n = checked_count(e, LSE_NUMBER_OF_ACTIVE_CELLS, "NUM AGENTS", false);
  return !replacement && n > candidates ? candidates : n;
}

// A new agent on cell c of the group; 1 or -1.
int place_at(AgentGroup* g, int32_t c) {
  LandscapeEvent* e = g->population->event;
  Agent* a = nullptr;
  if (agent_new_agent(g, &a) < 0) return -1;
  a->location = c;
  lse_run_at(e, LSE_NUMBER_OF_ACTIVE_CELLS, true, &a->location);
  lse_run_at(e, LSE_PROB_INIT, true, &a->location);
  a->previous_location = 0;
  a->alive = 1;
  return 1;
}

// The placement's frame set-up and candidates: AGENT LOCATION list A at cell 0, SOURCE
// Location at a location 0.
bool placement_candidates(AgentGroup* g, Candidates* c) {
  LandscapeEvent* e = g->population->event;
  lse_zero_location = 0;
  c->here = 0;
  lse_run_at(e, LSE_EVENT_LOCATION, false, &c->here);
  e->frame->slots[VAR_CODE_SOURCE_LOCATION] = &lse_zero_location;
  return c->gather(0, g->population->static_list);
}

bool replacement_of(const LandscapeEvent* e) {
  return (e->options[LSE_NUMBER_OF_ACTIVE_CELLS] & LSE_OPTION_WITH_REPLACEMENT) != 0;
}

// A group's placement: its candidates, whether they are drawn with replacement and how many
// agents go on them; -1 when there are no candidates.
int64_t placement(AgentGroup* g, Candidates* c, bool* replacement) {
  if (!placement_candidates(g, c) || c->count <= 0) return -1;
  LandscapeEvent* e = g->population->event;
  *replacement = replacement_of(e);
  return agents_to_place(e, c->count, *replacement);
}

// The move's end: the agent at candidate k, MOVE PROB list B there, alive again.
void move_to(Agent* a, int32_t c, int32_t from) {
  a->location = c;
  lse_run_at(a->event, LSE_SPREAD_PROB_INIT, true, &a->location);
  a->previous_location = from;
  a->alive = 1;
}

bool move_candidates(Agent* a, Candidates* c) {
  LandscapeEvent* e = a->event;
  a->alive = 0;
  lse_run_at(e, LSE_SPREAD_LOCATION, false, &a->location);
  return c->gather(a->location, -1);
}

// Makes m populations, each with START EVENT and NUM POPULATIONS list B, cached where static,
// and fills them; -1 after a reported failure.
int make_populations(LandscapeEvent* e, int64_t m, bool may_cache) {
  for (int64_t j = 0; j < m; ++j) {
    AgentPopulation* p = nullptr;
    if (agent_new_population(e, &p) < 0) return -1;
    lse_run_all(e, LSE_START_EVENT);
    lse_run_all(e, LSE_NUMBER_OF_EVENTS, true);
    if (may_cache && static_location(e)) {
      int64_t listed = 0;
      if (!lse_cache_static_region(e, LSE_EVENT_LOCATION, &p->static_list, &listed)) {
        agent_free_population(p);
        return -1;
      }
    }
    if (agent_fill_population(p) < 0) return -1;
  }
  return 1;
}

// One wave of populations: list B of the slot that opens it (INITIAL STATE at the start,
// RETURN TIME after), then NUM POPULATIONS, and as many populations as that counts.
int population_wave(LandscapeEvent* e, int opening_slot, bool may_cache) {
  lse_run_all(e, opening_slot, true);
  lse_run_all(e, LSE_NUMBER_OF_EVENTS);
  const int64_t m = checked_count(e, LSE_NUMBER_OF_EVENTS, "NUM POPULATIONS", true);
  return make_populations(e, m, may_cache);
}

}  // namespace

AgentStats agent_stats() { return g_stats; }

void agent_release_all() {
  // The events may be gone: nothing here touches them.
  while (AgentPopulation* p = g_live) {
    drop_records(p, nullptr);
    g_live = p->next_live;
    --g_stats.populations;
    std::free(p);
  }
  while (AgentPopulation* p = g_free_populations) {
    g_free_populations = p->next_live;
    std::free(p);
  }
}

int agent_new_population(LandscapeEvent* event, AgentPopulation** out) {
  *out = nullptr;
  const int32_t vars = lse_var_count(event->registry, &Registry::numEventVars);
  AgentPopulation* p = nullptr;
  for (AgentPopulation** at = &g_free_populations; *at; at = &(*at)->next_live) {
    if ((*at)->var_count == vars) {
      p = *at;
      *at = p->next_live;
      if (vars > 0) std::memset(p->vars, 0, sizeof(double) * static_cast<size_t>(vars));
      break;
    }
  }
  if (!p) p = lse_take_pooled<AgentPopulation>(nullptr, vars);
  if (!p) {
    report_error("Memory allocation failed for agent population.", kModule);
    return -1;
  }
  p->event = event;
  p->id = event->next_instance++;
  p->birth_time = sim_get_time();
  p->group_count = 0;
  p->static_list = -1;
  p->first_group = p->last_group = nullptr;
  p->magic = kPopulationMagic;
  p->prev_live = nullptr;
  p->next_live = g_live;
  if (g_live) g_live->prev_live = p;
  g_live = p;
  ++g_stats.populations;
  point_at_population(event->frame, p);
  event->current_vars = p->vars;
  *out = p;
  return 1;
}

int agent_new_group(AgentPopulation* population, AgentGroup** out) {
  *out = nullptr;
  LandscapeEvent* e = population->event;
  auto* g =
      lse_take_record<AgentGroup>(lse_work.free_groups, e->registry, &Registry::numClusterVars,
                                  "Memory allocation failed for agent group.");
  if (!g) return -1;
  g->population = population;
  g->agent_count = 0;
  g->next = nullptr;
  g->prev = population->last_group;
  (g->prev ? g->prev->next : population->first_group) = g;
  population->last_group = g;
  g->first_agent = g->last_agent = nullptr;
  ++population->group_count;
  ++g_stats.groups;
  e->frame->slots[VAR_CODE_CLUSTER_VARS] = g->vars;
  *out = g;
  return 1;
}

int agent_new_agent(AgentGroup* group, Agent** out) {
  *out = nullptr;
  LandscapeEvent* e = group->population->event;
  Agent* a = lse_take_record<Agent>(lse_work.free_agents, e->registry, &Registry::numCellVars,
                                    "Memory allocation failed for agent.");
  if (!a) return -1;
  a->event = e;
  a->group = group;
  a->location = 0;
  a->previous_location = -1;
  a->alive = 0;
  a->next = nullptr;
  a->prev = group->last_agent;
  (a->prev ? a->prev->next : group->first_agent) = a;
  group->last_agent = a;
  ++group->agent_count;
  ++g_stats.agents;
  lse_point_at_cell_vars(e->frame, a->vars);
  *out = a;
  return 1;
}

void agent_free_population(AgentPopulation* population) {
  if (!population || population->group_count > 0) return;
  LandscapeEvent* e = population->event;
  point_at_population(e->frame, population);
  lse_run_all(e, LSE_END_EVENT);
  lse_run_all(e, LSE_FINAL_EVENT);
  release_population(population);
}

void agent_free_group(AgentGroup* group) {
  if (!group || group->agent_count > 0) return;
  end_group(group);
}

void agent_free_agent(Agent* agent) {
  if (!agent || agent->alive) return;
  LandscapeEvent* e = agent->event;
  VariableFrame* f = e->frame;
  AgentGroup* g = agent->group;
  f->slots[VAR_CODE_CELL_VARS] = agent->vars;
  f->slots[VAR_CODE_CLUSTER_VARS] = g->vars;
  lse_run_at(e, LSE_END_AGENT, false, &agent->location);
  (agent->prev ? agent->prev->next : g->first_agent) = agent->next;
  (agent->next ? agent->next->prev : g->last_agent) = agent->prev;
  clear_agent_slots(f, agent);
  --g_stats.agents;
  lse_give_pooled(lse_work.free_agents, agent);
  if (--g->agent_count <= 0) end_group(g);
}

int agent_event_init(LandscapeEvent* event) {
  if (!event) return 1;
  VariableFrame* f = event->frame;
  Registry* reg = event->registry;
  if (!f || !reg) {
    report_error("Attempt to start a landscape agent without registry or frame", kModule);
    return -1;
  }
  g_count_reported = 0;
  f->slots[VAR_CODE_LOCATION] = nullptr;
  f->slots[VAR_CODE_SOURCE_LOCATION] = nullptr;
  const int64_t cells = int64_t{reg->rows > 0 ? reg->rows : 0} * (reg->cols > 0 ? reg->cols : 0);
  lse_need_locations(cells + 1);
  int64_t s = 0;
  if (event->slots[LSE_PROB_INIT].main.kind != FUNC_ZERO)
    s = region_bound(event->slots[LSE_EVENT_LOCATION].main, cells);
  if (event->slots[LSE_SPREAD_PROB_INIT].main.kind != FUNC_ZERO) {
    const int64_t m = region_bound(event->slots[LSE_SPREAD_LOCATION].main, cells);
    if (m > s) s = m;
  }
  lse_need_probabilities(s);

  lse_run_all(event, LSE_INITIAL_STATE);
  const int64_t n = checked_count(event, LSE_INITIAL_STATE, "INITIAL STATE", true);
  for (int64_t i = 0; i < n; ++i)
    if (population_wave(event, LSE_INITIAL_STATE, true) < 0) return -1;
  return agent_schedule_population(event);
}

int agent_schedule_population(LandscapeEvent* event) {
  lse_run_all(event, LSE_RETURN_TIME);
  const double t = lse_value(event, LSE_RETURN_TIME);
  if (t > 0) sim_schedule_event(t, agent_population_callback, event, 1);
  return 1;
}

int32_t agent_population_callback(void* data, int32_t flag) {
  if (flag != 0 || !data) return 1;
  auto* e = static_cast<LandscapeEvent*>(data);
  e->frame->slots[VAR_CODE_LOCATION] = nullptr;
  e->frame->slots[VAR_CODE_SOURCE_LOCATION] = nullptr;
  if (population_wave(e, LSE_RETURN_TIME, false) < 0) return -1;
  return agent_schedule_population(e);
}

int agent_fill_population(AgentPopulation* population) {
  LandscapeEvent* e = population->event;
  VariableFrame* f = e->frame;
  f->slots[VAR_CODE_LOCATION] = nullptr;
  f->slots[VAR_CODE_SOURCE_LOCATION] = nullptr;
  point_at_population(f, population);
  ++population->group_count;
  lse_run_all(e, LSE_NUMBER_OF_CLUSTERS);
  const int64_t k = checked_count(e, LSE_NUMBER_OF_CLUSTERS, "NUM GROUPS", true);
  const bool weighted = !uniform_kind(e->slots[LSE_PROB_INIT].main.kind);
  AgentGroup* g = nullptr;
  int result = 1;
  for (int64_t i = 0; i < k && result == 1; ++i) {
    if (!g || g->agent_count > 0) {
      if (agent_new_group(population, &g) < 0) {
        result = -1;
        break;
      }
    }
    f->slots[VAR_CODE_CLUSTER_VARS] = g->vars;
    lse_run_all(e, LSE_NUMBER_OF_CLUSTERS, true);
    if (weighted) {
      fn_layer_changed.store(0, std::memory_order_relaxed);
      result = agent_place_weighted(g);
    } else {
      result = agent_place_uniform(g);
    }
  }
  if (g && g->agent_count == 0) agent_free_group(g);
  if (--population->group_count <= 0) {
    agent_free_population(population);
    return result;
  }
  f->slots[VAR_CODE_LOCATION] = nullptr;
  f->slots[VAR_CODE_SOURCE_LOCATION] = nullptr;
  if (result < 0) return result;
  return agent_schedule_step(e, population);
}

int agent_schedule_step(LandscapeEvent* event, AgentPopulation* population) {
  lse_run_all(event, LSE_SPREAD_TIMESTEP);
  const double t = lse_value(event, LSE_SPREAD_TIMESTEP);
  if (t > 0) sim_schedule_event(t, agent_step_callback, population, 1);
  return 1;
}

int32_t agent_step_callback(void* data, int32_t flag) {
  auto* p = static_cast<AgentPopulation*>(data);
  if (!p || p->magic != kPopulationMagic) {
    report_error("Attempt to use a released agent population", kModule);
    return -1;
  }
  LandscapeEvent* e = p->event;
  VariableFrame* f = e->frame;
  if (flag != 0) {
    // End of the run: the population's records go without their END lists.
    drop_records(p, f);
    release_population(p);
    lse_release_work_state_if_idle();
    return 1;
  }
  f->slots[VAR_CODE_LOCATION] = nullptr;
  f->slots[VAR_CODE_SOURCE_LOCATION] = nullptr;
  point_at_population(f, p);
  ++p->group_count;
  lse_run_all(e, LSE_SPREAD_TIMESTEP, true);
  const bool moves = e->spread_flag != 0;
  const bool weighted = !uniform_kind(e->slots[LSE_SPREAD_PROB_INIT].main.kind);
  int result = 1;
  for (AgentGroup* g = p->first_group; g;) {
    AgentGroup* next_group = g->next;
    f->slots[VAR_CODE_CLUSTER_VARS] = g->vars;
    Agent* last = g->last_agent;
    for (Agent* a = g->first_agent; a;) {
      Agent* next = a->next;
      const bool was_last = a == last;
      a->previous_location = a->location;
      f->slots[VAR_CODE_LOCATION] = &a->location;
      f->slots[VAR_CODE_SOURCE_LOCATION] = &a->previous_location;
      f->slots[VAR_CODE_CELL_VARS] = a->vars;
      f->slots[VAR_CODE_SOURCE_CELL_VARS] = a->vars;
      lse_run_at(e, LSE_TRANSITIONS, false, &a->location);
      const double v = lse_value(e, LSE_TRANSITIONS);
      if (v > 0) {
        lse_run_at(e, LSE_TRANSITIONS, true, &a->location);
        a->alive = 1;
        int32_t before = a->location;
        if (moves) result = weighted ? agent_move_weighted(a) : agent_move_uniform(a);
        f->slots[VAR_CODE_LOCATION] = &before;
        lse_run_at(e, LSE_SPREAD_OPENINGS, false, &before);
        const int64_t kids = checked_count(e, LSE_SPREAD_OPENINGS, "NUM OFFSPRING", false);
        for (int64_t i = 0; i < kids; ++i) {
          Agent* child = nullptr;
          if (agent_new_agent(g, &child) < 0) {
            result = -1;
            break;
          }
          if (child->var_count > 0)
            std::memcpy(child->vars, a->vars, sizeof(double) * static_cast<size_t>(a->var_count));
          child->location = before;
          lse_run_at(e, LSE_SPREAD_OPENINGS, true, &child->location);
        }
        if (f->slots[VAR_CODE_LOCATION] == &before) f->slots[VAR_CODE_LOCATION] = nullptr;
      } else {
        a->alive = 0;
      }
      if (!a->alive) agent_free_agent(a);
      if (was_last) break;
      a = next;
    }
    g = next_group;
  }
  if (--p->group_count <= 0) {
    agent_free_population(p);
    return result;
  }
  f->slots[VAR_CODE_LOCATION] = nullptr;
  f->slots[VAR_CODE_SOURCE_LOCATION] = nullptr;
  agent_schedule_step(e, p);
  return result;
}

int agent_place_uniform(AgentGroup* group) {
  Candidates c(group->population->event, false, false);
  bool replacement = false;
  const int64_t n = placement(group, &c, &replacement);
  if (n < 0) return 1;
  int64_t r = c.count;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t k = lse_draw_index(r);
    if (place_at(group, c.cand()[k]) < 0) return -1;
    if (!replacement) {
      std::swap(c.cand()[k], c.cand()[r - 1]);
      --r;
    }
  }
  return 1;
}

int agent_place_weighted(AgentGroup* group) {
  Candidates c(group->population->event, false, true);
  bool replacement = false;
  const int64_t n = placement(group, &c, &replacement);
  if (n < 0) return 1;
  if (!replacement && !c.reserve_marks()) {
    report_error("Error allocating selection memory in agenthandlers!", kModule);
    return -1;
  }
  for (int64_t placed = 0; placed < n && c.total > 0;) {
    const int64_t k = c.walk(draw_below(c.total), !replacement);
    if (k < 0) break;
    if (place_at(group, c.cand()[k]) < 0) return -1;
    ++placed;
    if (!replacement) {
      c.total -= c.weight()[k];
      c.marks()[k] = 1.0;
    }
    if (fn_layer_changed.load(std::memory_order_relaxed) != 0) {
      c.total = 0.0;
      for (int64_t i = 0; i < c.count; ++i) {
        double w = c.weight_at(c.cand()[i]);
        if (!(w >= 0) || (!replacement && c.marks()[i] != 0.0)) w = 0.0;
        c.weight()[i] = w;
        c.total += w;
      }
      fn_layer_changed.store(0, std::memory_order_relaxed);
    }
  }
  return 1;
}

int agent_move_uniform(Agent* agent) {
  const int32_t from = agent->location;
  Candidates c(agent->event, true, false);
  if (!move_candidates(agent, &c) || c.count <= 0) return 1;
  move_to(agent, c.cand()[lse_draw_index(c.count)], from);
  return 1;
}

int agent_move_weighted(Agent* agent) {
  const int32_t from = agent->location;
  Candidates c(agent->event, true, true);
  if (!move_candidates(agent, &c) || c.count <= 0 || !(c.total > 0)) return 1;
  const int64_t k = c.walk(draw_below(c.total), false);
  if (k >= 0) move_to(agent, c.cand()[k], from);
  return 1;
}
