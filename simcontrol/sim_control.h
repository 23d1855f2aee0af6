// The simulation control: the one object that owns the simulation thread, starts, stops,
// pauses and steps simulations, and carries the settings its form shows. It works the same
// with a window and without one (batch mode, m_bInteractive 0), where every display step is
// skipped; the form, when there is one, is an ISimControlView (forms/sim_control_form.h), which
// holds the fields, the variable lists and their rules.
//
// The object is never deleted: CSimControlDlg::Open sets it up again each time the control is
// opened, and StopAndClose only marks it closed, so no thread is left holding a dangling
// pointer. g_pSimControlDlg and g_pActiveSimControlDlg point at it while it is open.
//
// The simulation thread is a std::thread. It runs every registered dynamic model, run after
// run, and pauses only at safe points: the polls and the pause wait that the scheduler calls,
// which are also the checkpoints of the engine gate (simcontrol/engine_gate.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "engine/landscape_model.h"
#include "simcontrol/run_settings.h"

class CRasterDoc;

// What the control takes from the dynamic model when it is opened.
struct SimModelInfo {
  std::string minor_unit = "Days";
  std::string major_unit = "Years";
  double minor_per_major = 365.25;
  double run_length = 36525.0;
  // The model's global variables; null when it has none.
  const GlobalVarMap* globals = nullptr;
};

// The form of the control. The calls marked "any thread" also come from the simulation
// thread: the form must hand them to its own thread without waiting (never a blocking
// cross-thread call), and keep their order. The others come from the user-interface thread,
// only while the control is open and interactive. Every default does nothing.
class ISimControlView {
 public:
  virtual ~ISimControlView() = default;
  // Any thread: the texts of the Simulate/Stop and Pause/Continue buttons.
  virtual void SetSimulateText(const char*) {}
  virtual void SetPauseText(const char*) {}
  // Any thread: the current run, the current time (minor, major).
  virtual void ShowRun(int) {}
  virtual void ShowTime(int64_t, int64_t) {}
  // Any thread: repaint; the paint refreshes the display and sets g_simPaintDone.
  virtual void RequestPaint() {}
  // Every field from the settings and the variable lists; 0 when a listed variable is gone.
  virtual int Refresh() { return 1; }
  // The fields into the settings, the refresh document and the slow-down.
  virtual void ReadFields() {}
  // The idle display after a scripted run: the slow-down edit from m_nSlowdown.
  virtual void ResetDisplay() {}
  // Empty the variable lists and the name and value edits.
  virtual void ClearGlobalLists() {}
  // The refresh document is another one (m_pRefreshDoc, not null): show its refresh frequency.
  virtual void RefreshDocumentChanged() {}
  // The control closed (StopAndClose ended the thread): the window goes away. The control
  // calls the view no more.
  virtual void Closed() {}
};

class CSimControlDlg {
 public:
  // Opens the control on the refresh document (may be null): the settings' run length becomes
  // the model's, m_bInteractive takes g_interactive, the units and the ratio are the model's,
  // the hooks of the simulation thread are installed. Returns the one control. model must
  // outlive the control. An open control only takes the view (when not null).
  static CSimControlDlg* Open(CRasterDoc* refresh_doc, const SimModelInfo* model,
                              ISimControlView* view = nullptr);
  // The one control, open or not.
  static CSimControlDlg& Instance();
  // The form of the open control; null for none. Safe against the simulation thread's calls:
  // once DetachView has returned, the old view is never called again.
  void AttachView(ISimControlView* view);
  // Forgets the view when it is the control's.
  void DetachView(ISimControlView* view);
  // Whether view is the control's.
  bool Viewed(const ISimControlView* view);

  // Simulate (1, 1), START SIMULATION (0, 0), the continue prompt's Cancel (1, 1): stops a
  // running or paused simulation, else starts one unless the previous thread is still ending.
  void StartStop(int readFields, int interactive);
  // Stops, waits (at most kStopWaitMs) for the thread to end and closes the control: 1. When
  // the thread does not end in time the control stays open: 0.
  int StopAndClose();

  // The buttons.
  void OnSimulate() { StartStop(1, 1); }
  void OnPause();
  // The Step pair (decimal numbers; fractions allowed).
  void OnStep(double major, double minor);
  void OnCancel() { StopAndClose(); }

  // The form's work, handed to the view: no-ops without a window (m_bInteractive 0) or
  // without a view. Refresh reloads every field (START SIMULATION); ReadFields copies the
  // fields into the settings; ResetDisplay shows the idle texts once the run has stopped.
  int Refresh();
  void ReadFields();
  void ResetDisplay();
  // Empties the form's lists, unless a simulation thread exists.
  void ClearGlobalLists();

  // The documents: the active one becomes the refresh document (with a window); a closing
  // refresh document gives way to the last other document of the table.
  void SetRefreshDocument(CRasterDoc* doc);
  void OnDocumentClosed(CRasterDoc* doc);

  // What the control was opened on: the model's units, length and globals.
  const SimModelInfo& Model() const;

  // The slow-down edit, mirrored here by the form at each change; the poll takes it while the
  // running simulation was started from the control.
  void SetSlowdownEdit(int32_t ms) { m_nSlowdownEdit.store(ms < 0 ? 0 : ms); }

  // Whether a simulation thread exists (started and not yet at its end).
  bool SimThreadRunning() const { return m_bThreadAlive.load() != 0; }
  bool IsOpen() const { return m_bOpen.load() != 0; }
  // Kernel id of the simulation thread, 0 when none runs.
  int64_t SimThreadId() const { return m_nThreadId.load(); }
  // The number of simulation threads started so far.
  int64_t ThreadsStarted() const { return m_nThreadsStarted.load(); }

  static constexpr int kStopWaitMs = 10000;

  // Run members.
  CSimControl* m_pSettings = &g_simControl;
  CRasterDoc* m_pRefreshDoc = nullptr;
  std::atomic<int32_t> m_bInteractive{1};
  std::atomic<int32_t> m_bScripted{0};
  std::atomic<int32_t> m_nSlowdown{0};
  std::atomic<double> m_fLastShownTime{0.0};
  const std::string* m_pszMajorUnit = nullptr;
  const std::string* m_pszMinorUnit = nullptr;
  double m_fMinorPerMajor = 365.25;

 private:
  friend void simulation_thread_proc(CSimControlDlg* control);
  friend int32_t pause_event_callback(void* control, int32_t flag);
  friend int32_t sim_control_poll();

  CSimControlDlg() = default;
  // A manual display: a window and no scripted run.
  bool ManualDisplay() const { return m_bInteractive.load() != 0 && m_bScripted.load() == 0; }
  // The view on the user-interface thread, where it is attached and detached.
  ISimControlView* View() const { return m_pView; }
  // Calls fn(view) with the view, from any thread, unless there is none.
  template <class Fn>
  void CallView(Fn fn) {
    std::lock_guard<std::mutex> lock(m_viewMutex);
    if (m_pView != nullptr) fn(*m_pView);
  }
  void ThreadEnded();

  const SimModelInfo* m_pModel = nullptr;
  std::mutex m_viewMutex;
  ISimControlView* m_pView = nullptr;  // written under m_viewMutex, on the user-interface thread
  std::atomic<int32_t> m_nSlowdownEdit{0};
  std::atomic<int32_t> m_bOpen{0};
  std::atomic<int32_t> m_bThreadAlive{0};
  std::atomic<int64_t> m_nThreadId{0};
  std::atomic<int64_t> m_nThreadsStarted{0};
  std::thread m_thread;
  std::mutex m_endMutex;
  std::condition_variable m_ended;
};

// The application's handle and the control's own; both point at the one control while it is
// open, null otherwise.
extern std::atomic<CSimControlDlg*> g_pSimControlDlg;
extern std::atomic<CSimControlDlg*> g_pActiveSimControlDlg;

// The body of the simulation thread.
void simulation_thread_proc(CSimControlDlg* control);
// The handler of the event that Step schedules: pauses the run when it fires; 1.
int32_t pause_event_callback(void* control, int32_t flag);

// The routines the control installs as the simulation hooks (runtime/sim_hooks.h). Without an
// open control the poll only throttles and checks the gate, the critical section does nothing
// and the prompt's Cancel only sets the state.
int32_t sim_control_poll();
int32_t sim_control_wait_while_paused();
int32_t sim_control_set_thread_critical(int32_t on);
int32_t sim_control_ask_continue(const char* text);

// The probe point that the control's hooks carry (null: the default, which does nothing). The
// probe installs its own; the control's hooks are installed with it at once and keep it
// whenever the control is opened again.
void sim_control_set_probe_point(int32_t (*probe_point)());

// Sets sim_state and wakes every parked wait of the simulation thread.
void sim_control_set_state(int32_t state);

// The count of images sent to synchronous importers and not yet acknowledged; the poll waits
// while it is above 0. Installed by the exchange; null (none) by default.
void sim_set_pending_image_sends(const std::atomic<int32_t>* counter);
