// The simulation probe: the "Simulation Probe" window's logic, watching one landscape event or
// agent of the simulation model while a simulation runs. It lists the current instance's
// event (population), cluster (group) and cell (agent) variables and the layer values at the
// current location, each as a sorted names list paired with a values list, shows the location
// and index, lets the user overwrite any of them (Set), and serves the probe points of DEBUG
// and ASSERT: sim_probe_point holds the simulation thread until the window has refreshed,
// then sleeps the probe's slow-down. In the modes Preliminary and Consequent the probe places
// a DEBUG point of its own into a chosen property of the watched event.
//
// There is one probe (CSimProbe::Instance), never deleted, so that the simulation thread and
// posted refreshes never reach a freed object; Open sets it up again each time the window is
// opened and OnCancel only marks it closed. g_pSimProbe and g_pActiveSimProbe point at it
// while it is open.
//
// Threads: everything runs on the user-interface thread except sim_probe_point and
// probe_refresh_callback (simulation thread), which touch only atomics and the poster. Refresh
// reads and Set writes take the engine gate, so they never meet the simulation thread inside
// the model's state; the refresh event is scheduled under the gate too.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "forms/combo_model.h"
#include "forms/ui_poster.h"

class CMarboDoc;
class CMarboModel;
struct Func;
struct LandscapeEvent;
struct Registry;
struct VariableFrame;

// Probe modes.
enum SimProbeMode : int32_t {
  PROBE_CONTINUOUS = 0,
  PROBE_PRELIMINARY = 1,
  PROBE_CONSEQUENT = 2,
  PROBE_USER_DEFINED = 3,
};

// The four list pairs.
enum SimProbePair : int {
  PROBE_PAIR_EVENT = 0,
  PROBE_PAIR_CLUSTER,
  PROBE_PAIR_CELL,
  PROBE_PAIR_LAYER
};
inline constexpr int kProbePairCount = 4;
inline constexpr int kProbePropertyCount = 11;
// Rows a probe list shows at once; the scroll bar's range ends this many rows before the last.
inline constexpr int kProbePageRows = 7;

// The eleven property names of a landscape event and of a landscape agent; index k names the
// property slot k + 1.
extern const char* const probe_event_property_names[kProbePropertyCount];
extern const char* const probe_agent_property_names[kProbePropertyCount];

// A value as the probe shows it: "%.4e" beyond +-1e7 and for non-zero values within +-1e-8,
// "%f" otherwise; C locale.
std::string probe_format_value(double v);

// The radio buttons of "Probe Output": which of "Continuous" / "User Defined Only" /
// "Selected Property:" is checked, and which of "Preliminary" / "Consequent".
struct SimProbeRadios {
  enum Output : int { CONTINUOUS = 0, USER_DEFINED = 1, SELECTED_PROPERTY = 2 };
  int output = CONTINUOUS;
  bool consequent = false;
};

// The window; every call comes on the user-interface thread.
class SimProbeView {
 public:
  virtual ~SimProbeView() = default;
  // "Landscape Event/Agent:" (sorted entries) and the property combo, with their selection
  // (-1 for none).
  virtual void ShowEvents(const std::vector<std::string>& entries, int selected) = 0;
  virtual void ShowProperties(const std::vector<std::string>& entries, int selected) = 0;
  virtual void ShowRadios(const SimProbeRadios& radios) = 0;
  // A pair's lists row by row in this order (never sorted by the window), and its scroll bar's
  // range 0 .. scroll_max.
  virtual void ShowRows(int pair, const std::vector<std::string>& names,
                        const std::vector<std::string>& values, int scroll_max) = 0;
  virtual void ShowValueRow(int pair, int row, const std::string& value) = 0;
  virtual void ShowName(int pair, const std::string& name) = 0;
  virtual void ShowValue(int pair, const std::string& value) = 0;
  // Both lists' top row and the scroll bar's position; selected is the row both lists select,
  // -1 to leave the selection alone.
  virtual void ShowScroll(int pair, int top, int selected) = 0;
  // "Location: Row", "Col" and "Index:".
  virtual void ShowLocation(const std::string& row, const std::string& col,
                            const std::string& index) = 0;
  // The typed texts of a pair's name and value edits.
  virtual std::string ReadName(int pair) = 0;
  virtual std::string ReadValue(int pair) = 0;
  // The probe has closed: the window goes away.
  virtual void Close() = 0;
};

class CSimProbe {
 public:
  // The one probe, open or not.
  static CSimProbe& Instance();

  // Opens the probe on the document (the one whose command opened it; may be null) and the
  // model (outlives the probe), shown in the view; refreshes are posted through post. Installs
  // the probe point, schedules the refresh event and fills the window (OnInitDialog). An open
  // probe only takes the view. Returns the probe.
  static CSimProbe* Open(CMarboDoc* doc, CMarboModel* model, SimProbeView* view, UiPoster post);
  bool IsOpen() const { return m_bOpen.load() != 0; }
  // Whether view is the open probe's.
  bool Viewed(const SimProbeView* view) const { return IsOpen() && m_pView == view; }

  // Closing (the window's close box, a closing document): tells the document, clears both
  // handles and closes the window. A DEBUG point the probe placed stays where it is.
  void OnCancel();
  void Close() { OnCancel(); }
  // Fills the window afresh from the model (after the model was set up or reloaded).
  void Refresh() { OnInitDialog(); }

  int OnInitDialog();
  // The refresh message: counts one request as handled, then brings the lists up to date.
  int OnRefresh();
  // Requests a refresh unless one is pending: 1 when one was posted.
  int RequestRefresh();
  // The program is idle (the window's timer): in Continuous mode, with a document open, a
  // refresh is requested.
  void OnIdle();

  // The window's controls.
  void OnSelchangeEvent(int selected);
  void OnSelchangeProperty(int selected, const SimProbeRadios& radios);
  void OnProbeMode(const SimProbeRadios& radios);
  void OnChangeSlowdown(const std::string& text);
  // The list pairs: a row chosen in the names or values list (list_top: that list's top row,
  // -1 when unknown), the name edit typed into, the scroll bar, the value edit's focus, Set.
  void OnSelchangeNames(int pair, int row, int list_top);
  void OnSelchangeValues(int pair, int row, int list_top);
  void OnChangeName(int pair, const std::string& typed);
  // The scroll codes of forms/external_var_rows.h.
  void OnVScroll(int pair, int code, int position);
  void OnValueFocus(int pair, bool focused);
  void OnSetValue(int pair);

  // Places (install 1) or removes (0) the DEBUG point in the chosen property of the bound event.
  // While the scheduler runs, the simulation thread may be inside that very expression (held at
  // a probe point): the change is then made by the thread itself, at its next event.
  void InstallProbe(int install);

  // What the probe point and the refresh event read, from any thread.
  int32_t Mode() const { return m_nProbeMode.load(); }
  int32_t Slowdown() const { return m_nSlowdown.load(); }

  // What a test looks at.
  LandscapeEvent* Event() const { return m_pEvent; }
  int Property() const { return m_nProperty; }
  const ComboModel& Names(int pair) const { return m_pairs[pair].names; }
  const std::vector<std::string>& Values(int pair) const { return m_pairs[pair].values; }
  int ChosenRow(int pair) const { return m_pairs[pair].row; }
  int TopRow(int pair) const { return m_pairs[pair].top; }
  // The expression that the DEBUG point of the mode (1 or 2) and property goes into; null for
  // none.
  Func* ProbeTarget(int mode, int property) const;

  // The handshake, shared with the simulation thread: refresh requests posted and not handled.
  std::atomic<int32_t> m_nRefreshPending{0};

 private:
  friend int32_t sim_probe_wait_point();
  friend int32_t probe_refresh_callback(void* data, int32_t flag);
  friend int32_t probe_change_callback(void* data, int32_t flag);

  struct Pair {
    ComboModel names{true};
    std::vector<std::string> values;
    int row = 0;
    int top = 0;
    bool editing = false;
  };

  CSimProbe() = default;
  // Whether the DEBUG node is one of the probe's own whose removal waits for the thread to
  // leave it. On the engine thread.
  bool PointReleased(const void* origin) const;
  void Post(std::function<void()> fn);
  void ClearLists();
  void ScheduleRefreshEvent();
  // Whether the bound event is still one of the model's (a model set up afresh has new ones);
  // forgets it when not, and takes its registry and frame afresh when it is.
  bool BoundEventAlive();
  void ShowLocation(const std::string location[3]);
  // Wraps or unwraps every node of m_changes, in order; under the engine gate or on the engine
  // thread.
  void ApplyChanges();
  // The texts of the bound event's current values; under the engine gate.
  void ReadValues(std::vector<std::string> values[kProbePairCount], std::string location[3]) const;
  void FillNames();
  void ShowPropertyCombo();
  void ChooseRow(int pair, int row);
  int ScrollMax(int pair) const;

  SimProbeView* m_pView = nullptr;
  CMarboDoc* m_pDocument = nullptr;
  CMarboModel* m_pModel = nullptr;
  std::atomic<int32_t> m_bOpen{0};
  std::atomic<int32_t> m_nProbeMode{PROBE_CONTINUOUS};
  std::atomic<int32_t> m_nSlowdown{0};
  int m_nProperty = 0;
  int m_propertySelected = 0;  // the property combo's selection
  LandscapeEvent* m_pEvent = nullptr;
  Registry* m_pRegistry = nullptr;
  VariableFrame* m_pFrame = nullptr;
  Pair m_pairs[kProbePairCount];
  ComboModel m_eventCombo{true};
  std::string m_location[3];  // row, column, index as shown
  std::map<std::string, std::string> m_eventFiles;
  // DEBUG changes not made yet, touched only under the engine gate or on the engine thread.
  struct Change {
    Func* node;
    int install;
  };
  std::vector<Change> m_changes;
  bool m_changeScheduled = false;
  std::mutex m_postMutex;
  UiPoster m_post;  // under m_postMutex
};

// The application's handle and the probe's own; both point at the one probe while it is open.
extern std::atomic<CSimProbe*> g_pSimProbe;
extern std::atomic<CSimProbe*> g_pActiveSimProbe;
// Raised while the probe rebinds or places or removes its DEBUG point: refreshes handled
// meanwhile change nothing.
extern std::atomic<int32_t> g_probeRefreshBlocked;

// The probe point that DEBUG and ASSERT reach through sim_probe_point (runtime/sim_hooks.h):
// without a probe it returns at once. Otherwise, unless a refresh is pending already, it
// requests one and, on the simulation thread, waits in 10 ms steps until the refresh has been
// handled, the probe has gone or the run has been stopped, then sleeps what is left of the
// probe's slow-down. The waits let other threads hold the engine. At a DEBUG point the probe
// placed and has since taken out (the mode left Preliminary or Consequent, or another property
// or event was chosen) it neither waits nor sleeps, also when the point is left mid-wait.
// Returns 0.
int32_t sim_probe_wait_point();
// The probe's refresh event (scheduler handler): requests a refresh and, in Continuous mode,
// schedules itself after the next time step. 1.
int32_t probe_refresh_callback(void* data, int32_t flag);
// The event that makes the probe's DEBUG changes on the simulation thread (also when the queues
// are cleared at the end of a run). 1.
int32_t probe_change_callback(void* data, int32_t flag);
