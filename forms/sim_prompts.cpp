#include "forms/sim_prompts.h"

#include "runtime/sim_hooks.h"
#include "simcontrol/sim_control.h"

bool sim_prompt_gives_up() {
  if (sim_state.load() != SIM_STOPPED) return false;
  const CSimControlDlg& control = CSimControlDlg::Instance();
  return control.SimThreadRunning() && control.SimThreadId() == sim_current_tid();
}
