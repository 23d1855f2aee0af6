/*
 * Keeps the scenario library's shared record and empties it group by group.
 */
#include "scenario/scenario_state.h"

#include "scenario/scenario_simulation.h"

ScenarioState scenario_state;

void scenario_reset_state() {
  scenario_install_command_routines({});
  scenario_install_sim_access({});
  scenario_install_model_access({});
  scenario_install_document_access({});
  scenario_clear_script_end();
  scenario_clear_stop();
  g_pCurrentScenario = nullptr;
  // Must precede the assignment below, which overwrites the parse state.
  scenario_parse_free_work();
  scenario_state.parse = ScenarioParseState{};
}
