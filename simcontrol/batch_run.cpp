#include "simcontrol/batch_run.h"

#include <cstdint>

#include "runtime/error_report.h"
#include "runtime/state_change.h"

int sim_run_batch(int runs, double length, const SimModelInfo* model) {
  CSimControlDlg& control = CSimControlDlg::Instance();
  if (control.IsOpen()) return 0;
  SimModelInfo info = model ? *model : SimModelInfo{};
  info.run_length = length;
  CSimControlDlg::Open(nullptr, &info, nullptr);
  control.m_bInteractive.store(0);
  control.m_pSettings->m_nRuns.store(runs);
  const int64_t before = control.ThreadsStarted();
  control.StartStop(0, 0);
  // A short simulation may have ended already: what counts is that a thread was started.
  const bool started = control.ThreadsStarted() != before;
  // The thread's end is notified.
  for (;;) {
    const uint64_t seen = state_change_count();
    if (!control.SimThreadRunning()) break;
    state_change_wait(seen);
  }
  control.StopAndClose();
  return started ? 1 : 0;
}
