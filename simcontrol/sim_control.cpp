/*
 * Runs the simulation on a thread of its own and lets the user-interface thread steer it.
 * StartStop launches simulation_thread_proc, which takes the registered models through their runs
 * and finishes in ThreadEnded. The two sides meet in sim_state, the shared settings and the engine
 * gate, while installed hooks bring polls, pause waits and prompts back here. Open must come
 * before a start, because it chooses the model and installs the hooks; StopAndClose lets go of the
 * control only after the thread has ended.
 */
#include "simcontrol/sim_control.h"

#include <chrono>
#include <system_error>

#include "engine/dynamic_model.h"
#include "eval/evaluator.h"
#include "raster/raster_doc.h"
#include "runtime/error_report.h"
#include "runtime/scheduler.h"
#include "runtime/sim_hooks.h"
#include "runtime/state_change.h"
#include "simcontrol/engine_gate.h"
#include "simcontrol/sim_control_state.h"

std::atomic<CSimControlDlg*> g_pSimControlDlg{nullptr};
std::atomic<CSimControlDlg*> g_pActiveSimControlDlg{nullptr};

namespace {

const SimModelInfo kDefaultModel{};

constexpr const char* kSimulate = "Simulate";
constexpr const char* kStop = "Stop";
constexpr const char* kPause = "Pause";
constexpr const char* kContinue = "Continue";

// The probe point is copied at installation, so a later change takes effect only by installing the
// hooks again.
void install_control_hooks() {
  sim_install_hooks({.poll = sim_control_poll,
                     .wait_while_paused = sim_control_wait_while_paused,
                     .set_thread_critical = sim_control_set_thread_critical,
                     .ask_continue = sim_control_ask_continue,
                     .probe_point = sim_control_state.probe_point.load()});
}

void set_run_number(int32_t run) {
  // The run number is a plain int32_t; atomic_ref makes this store atomic for readers on other
  // threads.
  std::atomic_ref<int32_t>(*sim_run_ptr()).store(run, std::memory_order_relaxed);
}

}  // namespace

// The state is stored before the wake, so a thread in EngineGate::Sleep re-reads the new value.
// Without the wake, a stop would be noticed only when the sleep ran out.
void sim_control_set_state(int32_t state) {
  sim_set_state(state);
  g_engineGate.Wake();
}

void sim_control_set_probe_point(int32_t (*probe_point)()) {
  sim_control_state.probe_point.store(probe_point);
  install_control_hooks();
}

void sim_set_pending_image_sends(const std::atomic<int32_t>* counter) {
  sim_control_state.pending_image_sends.store(counter);
}

CSimControlDlg& CSimControlDlg::Instance() {
  static CSimControlDlg* control = new CSimControlDlg();  // never deleted
  return *control;
}

CSimControlDlg* CSimControlDlg::Open(CRasterDoc* refresh_doc, const SimModelInfo* model,
                                     ISimControlView* view) {
  CSimControlDlg& c = Instance();
  // On an open control only the view can change; the model and document arguments are ignored.
  if (c.IsOpen()) {
    if (view != nullptr) c.AttachView(view);
    return &c;
  }
  if (c.m_thread.joinable() && !c.SimThreadRunning()) c.m_thread.join();
  // The model is kept by pointer, and the unit fields below point into it, so the caller's record
  // must outlive its use here.
  c.m_pModel = model != nullptr ? model : &kDefaultModel;
  c.m_pRefreshDoc = refresh_doc;
  c.m_bInteractive.store(g_interactive.load() != 0 ? 1 : 0);
  c.m_bScripted.store(0);
  c.m_nSlowdown.store(0);
  c.m_nSlowdownEdit.store(0);
  c.m_fLastShownTime.store(0.0);
  c.m_pszMinorUnit = &c.m_pModel->minor_unit;
  c.m_pszMajorUnit = &c.m_pModel->major_unit;
  c.m_fMinorPerMajor = c.m_pModel->minor_per_major;
  c.AttachView(view);
  g_simPaintDone.store(1);  // no paint of an earlier form is outstanding
  g_simControl.SetLength(c.m_pModel->run_length);
  install_control_hooks();
  // Published last, once the fields above are filled in.
  c.m_bOpen.store(1);
  g_pActiveSimControlDlg.store(&c);
  g_pSimControlDlg.store(&c);
  return &c;
}

const SimModelInfo& CSimControlDlg::Model() const {
  return m_pModel != nullptr ? *m_pModel : kDefaultModel;
}

void CSimControlDlg::AttachView(ISimControlView* view) {
  std::lock_guard<std::mutex> lock(m_viewMutex);
  m_pView = view;
}

void CSimControlDlg::DetachView(ISimControlView* view) {
  std::lock_guard<std::mutex> lock(m_viewMutex);
  // A form that detaches late must not remove the view that has replaced it.
  if (m_pView == view) m_pView = nullptr;
}

bool CSimControlDlg::Viewed(const ISimControlView* view) {
  std::lock_guard<std::mutex> lock(m_viewMutex);
  return view != nullptr && m_pView == view;
}

void CSimControlDlg::StartStop(int readFields, int interactive) {
  // Any state but stopped, paused included, makes this call a stop request. It returns without
  // waiting for the thread to end.
  if (sim_state.load() != SIM_STOPPED) {
    if (m_bInteractive.load() != 0 && sim_interactive.load() != 0)
      CallView([](ISimControlView& v) { v.SetSimulateText(kSimulate); });
    sim_control_set_state(SIM_STOPPED);
    sim_request_stop();
    return;
  }
  // The state turns to stopped before the thread has finished its last work, so the state alone
  // cannot permit a new start.
  if (SimThreadRunning()) {
    report_error("The previous simulation has not yet terminated...wait a bit.", nullptr);
    return;
  }
  if (m_bInteractive.load() != 0)
    CallView([](ISimControlView& v) {
      v.SetSimulateText(kStop);
      v.SetPauseText(kPause);
    });
  // Must be set before the thread exists: its run loop ends at once when it finds the state
  // stopped.
  sim_control_set_state(SIM_RUNNING);
  sim_interactive.store(interactive != 0 ? 1 : 0);
  if (readFields != 0 && m_bInteractive.load() != 0) ReadFields();
  // The previous thread has passed its end: collect it before starting the next.
  if (m_thread.joinable()) m_thread.join();
  // Raised before the launch, since a short simulation may clear it at once; raised afterwards, it
  // could stay 1 with no thread left.
  m_bThreadAlive.store(1);
  try {
    m_thread = std::thread(simulation_thread_proc, this);
    m_nThreadsStarted.fetch_add(1);
  } catch (const std::system_error&) {
    // No thread will reach ThreadEnded, so the flag and the state are put back here.
    m_bThreadAlive.store(0);
    sim_control_set_state(SIM_STOPPED);
    if (m_bInteractive.load() != 0)
      CallView([](ISimControlView& v) { v.SetSimulateText(kSimulate); });
    report_error("Cannot start the simulation thread", nullptr);
  }
}

// The last act of the simulation thread. The engine is given up and the state set to stopped
// before the alive flag falls, so whoever sees the flag at 0 finds both done.
void CSimControlDlg::ThreadEnded() {
  m_nThreadId.store(0);
  g_engineGate.Leave();
  sim_control_set_state(SIM_STOPPED);
  {
    // Clearing the flag under the mutex keeps StopAndClose from testing it, missing the notice and
    // then waiting out its full time.
    std::lock_guard<std::mutex> lock(m_endMutex);
    m_bThreadAlive.store(0);
  }
  m_ended.notify_all();
  state_change_notify();  // a script waiting for the simulation goes on
}

// Asks for a stop and waits up to kStopWaitMs. On 1 the control is closed; on 0 the thread still
// runs and the control stays open, so the call can be repeated.
int CSimControlDlg::StopAndClose() {
  sim_control_set_state(SIM_STOPPED);
  sim_request_stop();
  sim_set_end_time(-2.0);
  const int64_t tid = m_nThreadId.load();
  // Raises the priority, where the system permits, so that the thread reaches its end sooner. An
  // id of 0 must be kept out, because sim_set_thread_nice would take it for the calling thread.
  if (SimThreadRunning() && tid != 0) sim_set_thread_nice(tid, kSimNiceTimeCritical);
  bool ended;
  {
    std::unique_lock<std::mutex> lock(m_endMutex);
    ended = m_ended.wait_for(lock, std::chrono::milliseconds(kStopWaitMs),
                             [&] { return m_bThreadAlive.load() == 0; });
  }
  if (!ended) {
    if (m_bInteractive.load() != 0)
      CallView([](ISimControlView& v) { v.SetSimulateText(kSimulate); });
    return 0;
  }
  if (m_thread.joinable()) m_thread.join();
  g_pActiveSimControlDlg.store(nullptr);
  g_pSimControlDlg.store(nullptr);
  m_bOpen.store(0);
  m_pRefreshDoc = nullptr;
  // The view is fetched before it is detached and told last, so Closed finds the control already
  // closed and without a view.
  ISimControlView* view = View();
  AttachView(nullptr);
  if (view != nullptr) view->Closed();
  return 1;
}

void CSimControlDlg::OnPause() {
  if (sim_state.load() == SIM_PAUSED) {
    sim_control_set_state(SIM_RUNNING);
    CallView([](ISimControlView& v) { v.SetPauseText(kPause); });
  } else {
    sim_control_set_state(SIM_PAUSED);
    CallView([](ISimControlView& v) { v.SetPauseText(kContinue); });
  }
}

void CSimControlDlg::OnStep(double major, double minor) {
  // With 60 minor units per major, major 2 and minor 30 make a step of 150.
  const double step = sim_join_duration(minor, major, m_fMinorPerMajor);
  g_simControl.m_fStep.store(step);
  const auto pause_text = [this] {
    CallView([](ISimControlView& v) { v.SetPauseText(kPause); });
  };
  const int32_t state = sim_state.load();
  if (state == SIM_PAUSED) {
    pause_text();
    // The paused thread is parked at the gate, and the hold makes its event queue usable from
    // here. The hold ends with this block, before the state below lets the run go on, so the pause
    // event is in place by then.
    EngineGate::Hold hold(g_engineGate);
    sim_schedule_event(step, pause_event_callback, this, 1);
  } else if (state == SIM_STOPPED) {
    // Set before the start, because the new thread reads it when it prepares its first run.
    g_simControl.m_bStepPending.store(1);
    // Read before StartStop, which raises the same flag for a new thread.
    const bool refused = SimThreadRunning();
    StartStop(1, 1);
    pause_text();
    // A started thread runs already and may have reached the step: only a refused start
    // still needs the state set (the step stays pending for the next start).
    if (!refused) return;
  }
  sim_control_set_state(SIM_RUNNING);
}

// --- The simulation thread -------------------------------------------------------------------

void simulation_thread_proc(CSimControlDlg* control) {
  control->m_nThreadId.store(sim_current_tid());
  sim_set_thread_nice(0, sim_priority_nice(g_simControl.m_nPriority.load()));
  g_engineGate.Enter();
  CSimControl& settings = g_simControl;
  const auto manual = [control] { return control->ManualDisplay(); };
  const auto simulate_text = [control] {
    control->CallView([](ISimControlView& v) { v.SetSimulateText(kSimulate); });
  };
  const auto show_time_zero = [&] {
    if (manual()) control->CallView([](ISimControlView& v) { v.ShowTime(0, 0); });
  };

  bool begun = true;
  for (int i = 0; i < dynamic_model_count; ++i) {
    if (dynamic_models[i]->BeginSimulation(settings.m_nRuns.load(), settings.m_fLength.load()) != 0)
      continue;
    // Only the models that had accepted are ended: if model 2 refuses, models 0 and 1 get
    // EndRun(-1).
    for (int j = 0; j < i; ++j) dynamic_models[j]->EndRun(-1);
    if (control->m_bInteractive.load() != 0) simulate_text();
    begun = false;
    break;
  }

  if (begun) {
    int32_t r = 0;
    // The run count is read again each time round, so a change during the simulation counts. With
    // 3 runs, r goes from 0 to 2 and the models see 1 to 3.
    while (sim_state.load() != SIM_STOPPED && g_pActiveSimControlDlg.load() != nullptr &&
           r < settings.m_nRuns.load()) {
      g_engineGate.Checkpoint();
      if (manual()) control->CallView([r](ISimControlView& v) { v.ShowRun(r + 1); });
      sim_set_length(settings.m_fLength.load());
      fn_reset_region_cache();
      set_run_number(r + 1);
      g_simLastPollTime.store(0.0);
      if (settings.m_bStepPending.load() != 0) {
        sim_schedule_event(settings.m_fStep.load(), pause_event_callback, control, 1);
        // Cleared once used, so later runs do not pause at the step.
        settings.m_bStepPending.store(0);
      }
      for (int i = 0; i < dynamic_model_count; ++i) {
        // One refusal stops the whole simulation, yet the remaining models still get BeginRun,
        // which matches the EndRun that all of them receive below.
        if (dynamic_models[i]->BeginRun(r + 1) != 0) continue;
        if (sim_state.load() == SIM_RUNNING && manual()) simulate_text();
        sim_control_set_state(SIM_STOPPED);
      }
      if (sim_state.load() == SIM_RUNNING) {
        show_time_zero();
        control->m_fLastShownTime.store(0.0);
        sim_run(r + 1);
      }
      // A run that is skipped (paused between runs, or stopped) drops the events its models
      // scheduled, so that they do not fire in the next run.
      sim_clear_events(0);
      for (int i = 0; i < dynamic_model_count; ++i) dynamic_models[i]->EndRun(r + 1);
      if (sim_state.load() == SIM_RUNNING) show_time_zero();
      control->m_fLastShownTime.store(0.0);
      ++r;
    }
    // Clearing the queues also zeroes the run number, which stays as it was when no run began.
    const int32_t run_before = sim_get_run();
    sim_clear_events(1);
    set_run_number(r > 0 ? 0 : run_before);
    for (int i = 0; i < dynamic_model_count; ++i) dynamic_models[i]->EndRun(-1);
    if (sim_state.load() == SIM_RUNNING && manual()) simulate_text();
  }
  control->ThreadEnded();
}

// Runs on the simulation thread as a scheduled event; a nonzero flag does nothing. Because it
// waits here, the run stands still until the state leaves paused.
int32_t pause_event_callback(void* data, int32_t flag) {
  if (flag != 0) return 1;
  auto* control = static_cast<CSimControlDlg*>(data);
  sim_control_set_state(SIM_PAUSED);
  if (control != nullptr && control->ManualDisplay())
    control->CallView([](ISimControlView& v) { v.SetPauseText(kContinue); });
  sim_wait_while_paused();
  return 1;
}

// Every call offers the engine to a waiting hold and checks for a stop; the display work and the
// slow-down follow at most once per unit of simulation time. Gives the current state.
int32_t sim_control_poll() {
  g_engineGate.Checkpoint();
  if (sim_state.load() == SIM_STOPPED) return SIM_STOPPED;
  const double t = sim_get_time();
  // After display work at 12.0, a poll at 12.5 returns here and one at 13.0 goes on. Time 0 always
  // goes on.
  if (t > 0.0 && t - g_simLastPollTime.load(std::memory_order_relaxed) < 1.0)
    return sim_state.load();
  g_simLastPollTime.store(t, std::memory_order_relaxed);
  CSimControlDlg* control = g_pActiveSimControlDlg.load();
  if (control == nullptr || control->m_bInteractive.load() == 0) return sim_state.load();
  control->CallView([](ISimControlView& v) {
    // The exchange tests and clears in one step, so a paint that finishes meanwhile is not lost.
    if (g_simPaintDone.exchange(0) != 0) v.RequestPaint();
  });
  // Images not yet acknowledged by synchronous importers; a stop ends the wait.
  if (const std::atomic<int32_t>* pending = sim_control_state.pending_image_sends.load())
    while (pending->load() > 0 && g_pActiveSimControlDlg.load() != nullptr &&
           sim_state.load() != SIM_STOPPED)
      g_engineGate.Sleep(100);
  // The value edited in the form counts only for a simulation started from the control; a script's
  // run keeps its own.
  if (sim_interactive.load() != 0) control->m_nSlowdown.store(control->m_nSlowdownEdit.load());
  const int32_t slowdown = control->m_nSlowdown.load();
  if (slowdown > 0) g_engineGate.Sleep(slowdown);
  return sim_state.load();
}

int32_t sim_control_wait_while_paused() {
  // Lets other threads hold the engine during the pause, as OnStep does; on leaving, the run waits
  // for such a hold to end.
  EngineGate::Unlocked parked(g_engineGate);
  return sim_default_wait_while_paused();
}

int32_t sim_control_set_thread_critical(int32_t on) {
  CSimControlDlg* control = g_pActiveSimControlDlg.load();
  if (control == nullptr || !control->SimThreadRunning()) return 0;
  const int64_t tid = control->SimThreadId();
  // The thread has not stored its id yet, or has cleared it; passing 0 on would change the
  // caller's own priority.
  if (tid == 0) return 0;
  return sim_set_thread_nice(tid, on != 0 ? kSimNiceTimeCritical : kSimNiceNormal);
}

// The result is 0 in every case, so the caller must read sim_state to learn of a stop.
int32_t sim_control_ask_continue(const char* text) {
  if (sim_state.load() == SIM_STOPPED) return 0;
  int ok;
  {
    // The scope covers only the box, so the engine is back with this thread before the answer is
    // acted on.
    EngineGate::Unlocked parked(g_engineGate);
    ok = message_box(text, 1, 1);
  }
  if (ok != 0) return 0;
  // Cancel: a stop request. A run stopped while the box was up needs none.
  CSimControlDlg* control = g_pActiveSimControlDlg.load();
  if (control == nullptr) sim_control_set_state(SIM_STOPPED);
  else if (sim_state.load() != SIM_STOPPED) control->StartStop(1, 1);
  return 0;
}
