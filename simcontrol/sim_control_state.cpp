/*
 * Defines the control's shared record and puts it, the run settings and the poll flags back to
 * their starting values.
 */
#include "simcontrol/sim_control_state.h"

#include "simcontrol/run_settings.h"

constinit SimControlState sim_control_state;

void sim_control_reset_state() {
  // Taking values from a fresh object keeps the defaults in CSimControl alone.
  const CSimControl defaults;
  g_simControl.m_nRuns = defaults.m_nRuns.load();
  g_simControl.m_fLength = defaults.m_fLength.load();
  g_simControl.m_fStep = defaults.m_fStep.load();
  g_simControl.m_bStepPending = defaults.m_bStepPending.load();
  g_simControl.m_nPriority = defaults.m_nPriority.load();
  sim_interactive = 1;
  g_simLastPollTime = 0.0;
  g_simPaintDone = 1;
  sim_control_state.probe_point = nullptr;
  sim_control_state.pending_image_sends = nullptr;
}
