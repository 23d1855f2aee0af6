/*
 * The answering rule for boxes raised off the user-interface thread: the stop condition is chosen
 * once, on the raising thread, and then handed to ask, which may test it from another thread.
 */
#include "forms/sim_prompts.h"

#include "runtime/sim_hooks.h"
#include "simcontrol/engine_gate.h"
#include "simcontrol/sim_control.h"

namespace {

bool on_simulation_thread() {
  const CSimControlDlg& control = CSimControlDlg::Instance();
  return control.SimThreadRunning() && control.SimThreadId() == sim_current_tid();
}

}  // namespace

std::function<bool()> sim_prompt_stop_condition() {
  if (!on_simulation_thread()) return [] { return false; };
  return [] { return sim_state.load() == SIM_STOPPED; };
}

int sim_prompt(const std::function<std::optional<int>(const std::function<bool()>& stop)>& ask) {
  const std::function<bool()> stop = sim_prompt_stop_condition();
  // Checked before parking, so a run already stopped never shows the box.
  if (stop()) return kSimPromptGivenUp;
  EngineGate::Unlocked parked(g_engineGate);
  const std::optional<int> answer = ask(stop);
  return answer ? *answer : kSimPromptGivenUp;
}
