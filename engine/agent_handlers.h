// Landscape agents: populations of groups of agents that sit on cells. Populations arrive at
// initialisation (cohorts x populations) and at each immigration, are filled with groups whose
// agents are placed in the AGENT LOCATION region, and step while POPULATION TIME stays
// positive: each agent makes a transition, moves within its MOVE LOCATION region and has
// offspring, and dies when its transition fails or it finds no cell. Records end in a chain:
// END AGENT, then END GROUP with a group's last agent, then END POPULATION with a population's
// last group. Simulation thread only; the work state is the engine's (engine/work_state.h).
#pragma once

#include <cstdint>

#include "engine/landscape_event.h"

struct AgentGroup;
struct Agent;

struct AgentPopulation {
  LandscapeEvent* event;
  int32_t id;           // frame slot 4 points here
  double birth_time;    // the clock at creation
  int32_t group_count;  // plus one while a handler works on the population
  int32_t static_list;  // the cached AGENT LOCATION list, -1 for none
  AgentGroup* first_group;
  AgentGroup* last_group;
  uint32_t magic;
  AgentPopulation* prev_live;  // the live populations, for their release at a run's start
  AgentPopulation* next_live;
  int32_t var_count;
  double* vars;  // population variables, zero at creation
};

struct AgentGroup {
  AgentPopulation* population;
  int32_t agent_count;
  AgentGroup* next;
  AgentGroup* prev;
  Agent* first_agent;
  Agent* last_agent;
  int32_t var_count;
  double* vars;  // group variables, zero at creation
};

struct Agent {
  LandscapeEvent* event;
  AgentGroup* group;          // its population is the group's
  int32_t location;           // cell index
  int32_t previous_location;  // the location before the current step or move, -1 at creation
  int16_t alive;              // never released while set
  Agent* next;
  Agent* prev;
  int32_t var_count;
  double* vars;  // agent variables, set by the creator
};

// Records; 1, or -1 after reporting a failed allocation.
int agent_new_population(LandscapeEvent* event, AgentPopulation** out);
int agent_new_group(AgentPopulation* population, AgentGroup** out);
int agent_new_agent(AgentGroup* group, Agent** out);
// Releases with the END lists of what ends; each does nothing for null or while its record
// still holds groups, agents, or is alive.
void agent_free_population(AgentPopulation* population);
void agent_free_group(AgentGroup* group);
void agent_free_agent(Agent* agent);

// Handlers (lse_schedule_event installs the init and step handlers for agents).
int agent_event_init(LandscapeEvent* event);
int agent_schedule_population(LandscapeEvent* event);
int32_t agent_population_callback(void* event, int32_t flag);
int agent_fill_population(AgentPopulation* population);
int agent_schedule_step(LandscapeEvent* event, AgentPopulation* population);
int32_t agent_step_callback(void* population, int32_t flag);

// Placement of a group's agents and movement of one agent.
int agent_place_uniform(AgentGroup* group);
int agent_place_weighted(AgentGroup* group);
int agent_move_uniform(Agent* agent);
int agent_move_weighted(Agent* agent);

// Releases every agent record without END lists (lse_free_aux_layers calls it as a run
// starts, when the scheduler holds no step any more).
void agent_release_all();

// Live records, for tests and benchmarks.
struct AgentStats {
  int32_t populations, groups, agents;
};
AgentStats agent_stats();
