/*
 * Shows the variables of one landscape event during a run and can hold the run at a chosen
 * expression. OnSelchangeEvent binds an event with its registry and frame and fills the four list
 * pairs; after that RequestRefresh, called from a scheduled event, idle time or the wait point,
 * posts OnRefresh, which rereads the values under the engine gate and shows the changed ones.
 * InstallProbe queues the wrapping of an expression and has it applied at a point where the engine
 * allows it. The simulation thread waits in sim_probe_wait_point until m_nRefreshPending is back
 * at 0, so OnRefresh must always lower that counter.
 */
#include "forms/sim_probe.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/marbo_doc.h"
#include "engine/landscape_event.h"
#include "engine/marbo_model.h"
#include "expr/func_wrap.h"
#include "forms/dialog_text.h"
#include "forms/external_var_rows.h"
#include "forms/model_dialog_forms.h"
#include "forms/sim_control_form.h"
#include "raster/raster_doc.h"
#include "runtime/error_report.h"
#include "runtime/frame.h"
#include "runtime/probe_origin.h"
#include "runtime/registry.h"
#include "runtime/scheduler.h"
#include "runtime/sim_hooks.h"
#include "simcontrol/engine_gate.h"
#include "simcontrol/sim_control.h"

// Open sets both pointers and OnCancel clears both. The callbacks and the wait point below read
// g_pActiveSimProbe to learn whether the probe is still open.
std::atomic<CSimProbe*> g_pSimProbe{nullptr};
std::atomic<CSimProbe*> g_pActiveSimProbe{nullptr};
// A count rather than a flag, because blocks nest: OnSelchangeEvent holds one while InstallProbe
// takes another.
std::atomic<int32_t> g_probeRefreshBlocked{0};

// The order is that of the event's slots: ProbeTarget turns index 0 into slot 1, and so on. Both
// tables share this order, so a chosen index stays valid when the bound event changes between an
// event and an agent.
const char* const probe_event_property_names[kProbePropertyCount] = {
    "ReturnTime",     "EventLocation",  "NumEvents",   "NumClusters",
    "NumActiveCells", "ProbInit",       "Transitions", "SpreadTime",
    "SpreadLocation", "NumSpreadCells", "SpreadProb"};
const char* const probe_agent_property_names[kProbePropertyCount] = {
    "ImmigrationTime", "AgentLocation",  "NumPopulations", "NumGroups",    "NumAgents", "ProbInit",
    "Transitions",     "PopulationTime", "MoveLocation",   "NumOffspring", "MoveProb"};

namespace {

// The registry type each pair lists.
constexpr int kPairType[kProbePairCount] = {REG_VAR_EVENT, REG_VAR_CLUSTER, REG_VAR_CELL,
                                            REG_VAR_LAYER};
// Marks a variable that was read but has no storage. An empty string means something else: the row
// was not read, and OnRefresh skips it.
constexpr const char* kNull = "NULL";

// Raised for its lifetime; nested raises count.
struct RefreshBlock {
  // While the count is above 0, OnRefresh lowers its pending counter but reads nothing, so lists
  // that are half rebuilt are not filled with values.
  RefreshBlock() { g_probeRefreshBlocked.fetch_add(1); }
  ~RefreshBlock() { g_probeRefreshBlocked.fetch_sub(1); }
  RefreshBlock(const RefreshBlock&) = delete;
  RefreshBlock& operator=(const RefreshBlock&) = delete;
};

// The first entry and the number of entries of a pair's type.
void pair_range(const Registry& r, int pair, int* first, int* count) {
  // The count is cut to the variables actually defined: a start of 6 with 5 entries and 8 defined
  // gives 2, and a start beyond the end gives 0.
  switch (pair) {
    case PROBE_PAIR_EVENT: *first = r.eventStart, *count = r.numEventVars; break;
    case PROBE_PAIR_CLUSTER: *first = r.clusterStart, *count = r.numClusterVars; break;
    case PROBE_PAIR_CELL: *first = r.cellStart, *count = r.numCellVars; break;
    default: *first = r.layerStart, *count = r.numLayers; break;
  }
  *count = std::clamp(*count, 0, std::max(r.numDefinedVars - *first, 0));
}

// Null covers both a code the frame does not have and a slot without storage, so callers need a
// single test.
void* frame_slot(const VariableFrame* frame, int code) {
  return frame_has_code(frame, code) ? frame->slots[code] : nullptr;
}

std::string int_text(int64_t v) { return std::to_string(v); }

// The current location, or -1 with has false when frame slot 0 has no storage.
int64_t current_location(const VariableFrame* frame, bool* has) {
  const auto* loc = static_cast<const int32_t*>(frame_slot(frame, VAR_CODE_LOCATION));
  *has = loc != nullptr;
  return loc ? *loc : -1;
}

// Compares addresses only and does not touch doc, which may point to a document already destroyed.
bool document_is_open(const CMarboDoc* doc) {
  for (int i = 0; i < get_document_count(); ++i)
    if (find_document_by_name(get_document_name(i)) == doc) return true;
  return false;
}

bool location_in_layer(const Registry& r, int64_t loc) {
  // The product is formed in 64 bits, since rows times columns can exceed the range of int on a
  // large grid.
  return loc >= 0 && loc < int64_t{r.rows} * r.cols;
}

}  // namespace

std::string probe_format_value(double v) {
  // Very large and very small numbers switch to an exponent: 12345678 gives 1.2346e+07 and 1.5e-9
  // gives 1.5000e-09, which six decimals would show as zero. Zero itself stays 0.000000.
  const bool exponent = v > 1e7 || v < -1e7 || (v != 0.0 && v > -1e-8 && v < 1e-8);
  char buf[512];
  const auto r = exponent
                     ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 4)
                     : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  if (r.ec != std::errc()) return "0.000000";
  return std::string(buf, r.ptr);
}

// Because the object lives until the program ends, a pointer the simulation thread loaded just
// before OnCancel can still be used.
CSimProbe& CSimProbe::Instance() {
  static CSimProbe* probe = new CSimProbe();  // never deleted
  return *probe;
}

CSimProbe* CSimProbe::Open(CMarboDoc* doc, CMarboModel* model, SimProbeView* view, UiPoster post) {
  CSimProbe& p = Instance();
  // With the probe already open only the view is replaced; the document, model and poster of this
  // call are ignored.
  if (p.IsOpen()) {
    if (view != nullptr) p.m_pView = view;
    return &p;
  }
  p.m_pView = view;
  p.m_pDocument = doc;
  p.m_pModel = model;
  {
    std::lock_guard<std::mutex> lock(p.m_postMutex);
    p.m_post = std::move(post);
  }
  // The single instance is used again for each opening, so what the last session left behind is
  // reset here. A request left pending would otherwise block every later RequestRefresh.
  p.m_nRefreshPending.store(0);
  p.m_nProbeMode.store(PROBE_CONTINUOUS);
  p.m_nSlowdown.store(0);
  p.m_nProperty = 0;
  p.m_pEvent = nullptr;
  p.m_pRegistry = nullptr;
  p.m_pFrame = nullptr;
  p.m_propertySelected = 0;
  for (Pair& pair : p.m_pairs) pair = Pair{};
  for (std::string& text : p.m_location) text.clear();
  sim_control_set_probe_point(sim_probe_wait_point);
  // The probe must count as open and be reachable through the globals before the next steps:
  // OnInitDialog returns at once on a closed probe, and a posted refresh finds the probe through
  // g_pActiveSimProbe.
  p.m_bOpen.store(1);
  g_pActiveSimProbe.store(&p);
  g_pSimProbe.store(&p);
  p.ScheduleRefreshEvent();
  p.OnInitDialog();
  return &p;
}

void CSimProbe::OnCancel() {
  if (!IsOpen()) return;
  // The document that opened the probe may have closed since.
  if (m_pDocument != nullptr && document_is_open(m_pDocument)) m_pDocument->OnSimulationClosed();
  g_pSimProbe.store(nullptr);
  // Clearing this also ends the wait in sim_probe_wait_point, which tests it between its sleeps.
  g_pActiveSimProbe.store(nullptr);
  m_bOpen.store(0);
  {
    std::lock_guard<std::mutex> lock(m_postMutex);
    m_post = nullptr;
  }
  // The view is set aside and the members are cleared before Close, so anything Close calls back
  // finds the probe already closed.
  SimProbeView* view = m_pView;
  m_pView = nullptr;
  m_pEvent = nullptr;
  m_pRegistry = nullptr;
  m_pFrame = nullptr;
  if (view != nullptr) view->Close();
}

// Once OnCancel has emptied m_post, calls are dropped. The poster runs with the mutex held, so it
// must queue fn and not run code that calls Post or OnCancel on the spot.
void CSimProbe::Post(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(m_postMutex);
  if (m_post) m_post(std::move(fn));
}

void CSimProbe::ScheduleRefreshEvent() {
  EngineGate::Hold hold(g_engineGate);
  // The document travels as the event's data, and probe_refresh_callback passes it on when it
  // schedules itself again.
  sim_schedule_event(SIM_DELAY_TRIGGER, probe_refresh_callback, m_pDocument, 0);
}

int CSimProbe::RequestRefresh() {
  int32_t idle = 0;
  // Only the step from 0 to 1 posts, so at most one refresh waits in the queue however often the
  // engine asks. The result 0 tells the caller that an earlier request is still open.
  if (!m_nRefreshPending.compare_exchange_strong(idle, 1)) return 0;
  Post([] {
    // The probe is looked up again when the call runs, since it may have been closed in the
    // meantime.
    if (CSimProbe* probe = g_pActiveSimProbe.load()) probe->OnRefresh();
  });
  return 1;
}

void CSimProbe::OnIdle() {
  if (IsOpen() && m_nProbeMode.load() == PROBE_CONTINUOUS && get_document_count() > 0)
    RequestRefresh();
}

bool CSimProbe::BoundEventAlive() {
  if (m_pEvent == nullptr) return false;
  bool alive = false;
  // The event may have been destroyed with an old model, so its address is first searched among
  // the model's events and followed only after a match.
  if (m_pModel != nullptr)
    for (const auto& [file, event] : m_pModel->m_events) alive = alive || event == m_pEvent;
  if (!alive) {
    m_pEvent = nullptr;
    m_pRegistry = nullptr;
    m_pFrame = nullptr;
    return false;
  }
  // Registering moves the registry block: take both afresh from the event.
  m_pRegistry = m_pEvent->registry;
  m_pFrame = m_pEvent->frame;
  return true;
}

// --- Reading the bound event -------------------------------------------------------------------

void CSimProbe::ReadValues(std::vector<std::string> values[kProbePairCount],
                           std::string location[3]) const {
  // Needs a bound registry and frame, and the callers hold the engine gate so that neither changes
  // during the read.
  const Registry& r = *m_pRegistry;
  const VariableFrame* frame = m_pFrame;
  bool has_loc = false;
  const int64_t loc = current_location(frame, &has_loc);
  for (int pair = 0; pair < kProbePairCount; ++pair) {
    const ComboModel& names = m_pairs[pair].names;
    // The result has one text for each name in the list and is filled by name, so row n of the
    // values belongs to row n of the names whatever order the registry has.
    values[pair].assign(names.entries.size(), std::string());
    int first = 0, count = 0;
    pair_range(r, pair, &first, &count);
    for (int i = first; i < first + count; ++i) {
      const RegistryEntry& e = r.entries[i];
      if (e.name[0] == '\0' || e.varType != kPairType[pair]) continue;
      const int row = names.FindExact(e.name);
      if (row < 0) continue;
      void* slot = frame_slot(frame, e.varCode);
      std::string text = kNull;
      if (pair != PROBE_PAIR_LAYER) {
        // The variables of an instance share one array of doubles in the slot; subIndex picks the
        // element.
        if (slot != nullptr && e.subIndex >= 0)
          text = probe_format_value(static_cast<const double*>(slot)[e.subIndex]);
      } else if (has_loc && slot != nullptr && e.data != nullptr && location_in_layer(r, loc)) {
        // A layer has a value per cell, so it is read at the current location. If there is no such
        // location or the read fails, the text stays NULL.
        double v = 0.0;
        if (registry_get_cell(&r, i, static_cast<int>(loc), &v) == 1)
          text = dialog_int_text(dialog_truncate(v));
      }
      values[pair][static_cast<size_t>(row)] = std::move(text);
    }
  }
  if (has_loc && r.cols > 0) {
    // Locations count along the rows: with 10 columns, location 47 is row 4, column 7.
    location[0] = int_text(loc / r.cols);
    location[1] = int_text(loc % r.cols);
  } else {
    location[0] = location[1] = kNull;
  }
  const auto* index = static_cast<const int32_t*>(frame_slot(frame, VAR_CODE_INDEX));
  location[2] = index ? int_text(*index) : kNull;
}

int CSimProbe::OnRefresh() {
  int32_t pending = m_nRefreshPending.load();
  // Lowers the counter but not below 0, since ClearLists also calls this method without a request.
  // It comes before all the checks, because the simulation thread may be waiting for it even when
  // there is nothing to show.
  while (pending > 0 && !m_nRefreshPending.compare_exchange_weak(pending, pending - 1)) {}
  if (!IsOpen() || sim_is_running() == 0 || g_probeRefreshBlocked.load() != 0) return 0;
  if (!BoundEventAlive() || m_pRegistry == nullptr || m_pFrame == nullptr) return 0;
  std::vector<std::string> values[kProbePairCount];
  std::string location[3];
  {
    EngineGate::Hold hold(g_engineGate);
    // The run may have ended while this thread waited for the gate, so the test is repeated under
    // it. The view is updated after the gate is released, which keeps drawing from holding up the
    // engine.
    if (sim_is_running() == 0) return 0;
    ReadValues(values, location);
  }
  for (int pair = 0; pair < kProbePairCount; ++pair) {
    Pair& p = m_pairs[pair];
    for (size_t row = 0; row < values[pair].size() && row < p.values.size(); ++row) {
      const std::string& text = values[pair][row];
      // Only rows whose text differs are sent to the view.
      if (text.empty() || text == p.values[row]) continue;
      p.values[row] = text;
      m_pView->ShowValueRow(pair, static_cast<int>(row), text);
      // While the user edits the value, the edit is left alone and only the list row changes.
      if (static_cast<int>(row) == p.row && !p.editing) m_pView->ShowValue(pair, text);
    }
  }
  ShowLocation(location);
  return 0;
}

// --- Opening and binding -----------------------------------------------------------------------

void CSimProbe::ClearLists() {
  for (int pair = 0; pair < kProbePairCount; ++pair) {
    Pair& p = m_pairs[pair];
    // The chosen row of the pair is deliberately not reset here: OnSelchangeEvent uses it to show
    // the same row for the next event.
    p.names.Clear();
    p.values.clear();
    p.top = 0;
    m_pView->ShowRows(pair, {}, {}, 1);
    m_pView->ShowScroll(pair, 0, -1);
    m_pView->ShowName(pair, "");
    m_pView->ShowValue(pair, "");
  }
  m_location[0].clear();
  m_location[1].clear();
  m_pView->ShowLocation(m_location[0], m_location[1], m_location[2]);
  // With the lists empty this can renew only the location. Under the RefreshBlock of
  // OnSelchangeEvent it reads nothing.
  OnRefresh();
}

void CSimProbe::ShowPropertyCombo() {
  const bool agent = m_pEvent != nullptr && m_pEvent->type != LSE_TYPE_EVENT;
  const char* const* names = agent ? probe_agent_property_names : probe_event_property_names;
  m_pView->ShowProperties(std::vector<std::string>(names, names + kProbePropertyCount),
                          m_nProperty);
}

int CSimProbe::OnInitDialog() {
  if (!IsOpen() || m_pView == nullptr) return 0;
  BoundEventAlive();  // a model set up afresh has new events
  ClearLists();
  m_eventCombo.Clear();
  m_eventFiles.clear();
  const int32_t mode = m_nProbeMode.load();
  SimProbeRadios radios;
  radios.output = mode == PROBE_CONTINUOUS     ? SimProbeRadios::CONTINUOUS
                  : mode == PROBE_USER_DEFINED ? SimProbeRadios::USER_DEFINED
                                               : SimProbeRadios::SELECTED_PROPERTY;
  radios.consequent = mode == PROBE_CONSEQUENT;
  m_pView->ShowRadios(radios);
  if (m_pModel != nullptr) {
    for (const std::string& file : m_pModel->m_eventFiles) {
      const auto state = m_pModel->m_eventFileStates.find(file);
      // Files without a recorded state are left out just like those switched off.
      if (state == m_pModel->m_eventFileStates.end() || state->second == MARBO_EVENT_OFF) continue;
      const std::string name = event_file_short_name(file);
      m_eventCombo.AddUnique(name);
      // The combo holds short names, and this map leads back to the file. If two files share a
      // short name, the later one takes the entry.
      m_eventFiles[name] = file;
    }
  }
  if (m_eventCombo.selected < 0 && !m_eventCombo.entries.empty()) m_eventCombo.selected = 0;
  m_pView->ShowEvents(m_eventCombo.entries, m_eventCombo.selected);
  OnSelchangeEvent(m_eventCombo.selected);
  // Repeated here because OnSelchangeEvent can return before it fills the property combo, for
  // example when there are no events.
  ShowPropertyCombo();
  return 1;
}

void CSimProbe::ShowLocation(const std::string location[3]) {
  for (int i = 0; i < 3; ++i) m_location[i] = location[i];
  m_pView->ShowLocation(m_location[0], m_location[1], m_location[2]);
}

// The highest top row that still fills a page; lists shorter than a page cannot scroll.
int CSimProbe::ScrollMax(int pair) const {
  return std::max(static_cast<int>(m_pairs[pair].names.entries.size()) - kProbePageRows, 0);
}

void CSimProbe::FillNames() {
  const Registry& r = *m_pRegistry;
  for (int pair = 0; pair < kProbePairCount; ++pair) {
    int first = 0, count = 0;
    pair_range(r, pair, &first, &count);
    for (int i = first; i < first + count; ++i) {
      const RegistryEntry& e = r.entries[i];
      // The filter on name and type is the same as in ReadValues, so each listed name gets its
      // value there.
      if (e.name[0] != '\0' && e.varType == kPairType[pair]) m_pairs[pair].names.AddUnique(e.name);
    }
  }
}

void CSimProbe::OnSelchangeEvent(int selected) {
  if (!IsOpen() || m_pView == nullptr) return;
  RefreshBlock block;
  if (selected < 0 || selected >= static_cast<int>(m_eventCombo.entries.size())) return;
  m_eventCombo.selected = selected;
  const int32_t saved = m_nProbeMode.load();
  // The point has to be taken out while m_pEvent is still the old event, because ProbeTarget looks
  // for the expression there. Until the new event is bound the mode has no point of its own.
  if (saved == PROBE_PRELIMINARY || saved == PROBE_CONSEQUENT) {
    InstallProbe(0);
    m_nProbeMode.store(PROBE_USER_DEFINED);
  }
  const auto file = m_eventFiles.find(m_eventCombo.entries[static_cast<size_t>(selected)]);
  if (file == m_eventFiles.end()) {
    report_error("Problem looking up event name", nullptr);
    return;
  }
  const auto event = m_pModel != nullptr ? m_pModel->m_events.find(file->second)
                                         : std::map<std::string, LandscapeEvent*>::iterator{};
  if (m_pModel == nullptr || event == m_pModel->m_events.end() || event->second == nullptr) {
    const std::string text = "Missing landscape event for file: " + file->second;
    report_error(text.c_str(), nullptr);
    return;
  }
  m_pEvent = event->second;
  m_pRegistry = m_pEvent->registry;
  m_pFrame = m_pEvent->frame;
  ClearLists();
  if (m_pRegistry == nullptr || m_pFrame == nullptr) return;

  // Relies on ClearLists having emptied the names, as it only adds to them.
  FillNames();
  std::vector<std::string> values[kProbePairCount];
  std::string location[3];
  {
    EngineGate::Hold hold(g_engineGate);
    ReadValues(values, location);
  }
  for (int pair = 0; pair < kProbePairCount; ++pair) {
    Pair& p = m_pairs[pair];
    p.values = std::move(values[pair]);
    p.top = 0;
    m_pView->ShowRows(pair, p.names.entries, p.values, ScrollMax(pair));
    m_pView->ShowScroll(pair, 0, -1);
    // The row chosen for the previous event is kept if the new list is long enough.
    if (p.row >= 0 && p.row < static_cast<int>(p.values.size())) {
      m_pView->ShowName(pair, p.names.entries[static_cast<size_t>(p.row)]);
      m_pView->ShowValue(pair, p.values[static_cast<size_t>(p.row)]);
    }
  }
  ShowLocation(location);

  // The mode must be back before InstallProbe(1), which reads it to decide which expression of the
  // new event to wrap.
  m_nProbeMode.store(saved);
  if (saved == PROBE_PRELIMINARY || saved == PROBE_CONSEQUENT) InstallProbe(1);
  ShowPropertyCombo();
}

// --- Modes and the DEBUG point -----------------------------------------------------------------

Func* CSimProbe::ProbeTarget(int mode, int property) const {
  if (m_pEvent == nullptr || property < 0 || property >= kProbePropertyCount) return nullptr;
  // Property 0 belongs to slots[1], so the index is shifted by one.
  CellExpression& ce = m_pEvent->slots[property + 1];
  const auto last = [](AssignmentList& list) {
    return list.count > 0 && list.expressions ? &list.expressions[list.count - 1] : nullptr;
  };
  // The two location slots are probed at their last preliminary assignment, the others at their
  // main expression. An assignment list that is empty yields null, which InstallProbe reports.
  if (mode == PROBE_PRELIMINARY) {
    if (property + 1 == LSE_EVENT_LOCATION || property + 1 == LSE_SPREAD_LOCATION)
      return last(ce.preliminary);
    return &ce.main;
  }
  if (mode == PROBE_CONSEQUENT) return last(ce.consequent);
  return nullptr;
}

// Works on the current mode and property, for removal as well. Callers therefore remove the old
// point before they change either and install the new one afterwards.
void CSimProbe::InstallProbe(int install) {
  const int32_t mode = m_nProbeMode.load();
  if (mode != PROBE_PRELIMINARY && mode != PROBE_CONSEQUENT) return;
  if (!BoundEventAlive()) return;
  RefreshBlock block;
  Func* target = ProbeTarget(mode, m_nProperty);
  if (target == nullptr) {
    // Nothing could have been installed without a target, so a removal ends quietly; only an
    // installation is worth a message.
    if (install == 0) return;
    report_error(mode == PROBE_PRELIMINARY
                     ? "Cannot probe selected property: no preliminary assignments to probe"
                     : "Cannot probe selected property: no consequent assignments to probe",
                 nullptr);
    return;
  }
  EngineGate::Hold hold(g_engineGate);
  // Queued in order and applied together: without a run at once, otherwise by one scheduled
  // callback, however many changes gather before it comes. The simulation thread may be inside the
  // very expression, so it is not rewrapped directly during a run.
  m_changes.push_back({target, install});
  if (sim_is_running() == 0) {
    ApplyChanges();
    return;
  }
  // The queues are drained (each handler called) before the run's end, so the change is made
  // before the model can change.
  if (!m_changeScheduled &&
      sim_schedule_event(SIM_DELAY_CURRENT_STEP, probe_change_callback, this, 0) == 1)
    m_changeScheduled = true;
}

void CSimProbe::ApplyChanges() {
  // The order matters when the same node is removed and installed again: the last change decides
  // whether it ends up wrapped.
  for (const Change& c : m_changes) {
    if (c.install != 0) func_wrap_debug(c.node);
    else func_unwrap_debug(c.node);
  }
  m_changes.clear();
}

void CSimProbe::OnProbeMode(const SimProbeRadios& radios) {
  if (!IsOpen()) return;
  // The consequent button counts only when the output is the selected property.
  const int32_t mode = radios.output == SimProbeRadios::CONTINUOUS     ? PROBE_CONTINUOUS
                       : radios.output == SimProbeRadios::USER_DEFINED ? PROBE_USER_DEFINED
                       : !radios.consequent                            ? PROBE_PRELIMINARY
                                                                       : PROBE_CONSEQUENT;
  const int32_t current = m_nProbeMode.load();
  if (mode == current) return;
  // Done under the old mode and property, since these identify the point to remove.
  if (current == PROBE_PRELIMINARY || current == PROBE_CONSEQUENT) InstallProbe(0);
  m_nProbeMode.store(mode);
  if (mode == PROBE_CONTINUOUS) {
    // The refresh event stops scheduling itself outside continuous mode, so returning to that mode
    // has to start it again.
    ScheduleRefreshEvent();
  } else if (mode != PROBE_USER_DEFINED) {
    if (m_propertySelected >= 0) m_nProperty = m_propertySelected;
    InstallProbe(1);
  }
}

void CSimProbe::OnSelchangeProperty(int selected, const SimProbeRadios& radios) {
  if (!IsOpen() || selected < 0 || selected >= kProbePropertyCount) return;
  m_propertySelected = selected;
  // Choosing a property also switches to probing it, even from continuous or user-defined output.
  const int32_t mode = radios.consequent ? PROBE_CONSEQUENT : PROBE_PRELIMINARY;
  const int32_t current = m_nProbeMode.load();
  if (selected == m_nProperty && mode == current) return;
  if (current == PROBE_PRELIMINARY || current == PROBE_CONSEQUENT) InstallProbe(0);
  m_nProperty = selected;
  m_nProbeMode.store(mode);
  InstallProbe(1);
}

void CSimProbe::OnChangeSlowdown(const std::string& text) {
  const int64_t ms = sim_read_unsigned(text);
  m_nSlowdown.store(static_cast<int32_t>(std::min<int64_t>(ms, INT32_MAX)));
}

// --- The list pairs ----------------------------------------------------------------------------

void CSimProbe::ChooseRow(int pair, int row) {
  // Callers check the row against the names. The values can be fewer, in which case the edit is
  // shown empty.
  Pair& p = m_pairs[pair];
  p.row = row;
  m_pView->ShowName(pair, p.names.entries[static_cast<size_t>(row)]);
  m_pView->ShowScroll(pair, p.top, row);
  m_pView->ShowValue(pair, row < static_cast<int>(p.values.size())
                               ? p.values[static_cast<size_t>(row)]
                               : std::string());
}

void CSimProbe::OnSelchangeNames(int pair, int row, int list_top) {
  if (pair < 0 || pair >= kProbePairCount || m_pView == nullptr) return;
  Pair& p = m_pairs[pair];
  if (row < 0 || row >= static_cast<int>(p.names.entries.size())) return;
  if (list_top >= 0) p.top = std::min(list_top, ScrollMax(pair));
  ChooseRow(pair, row);
}

void CSimProbe::OnSelchangeValues(int pair, int row, int list_top) {
  OnSelchangeNames(pair, row, list_top);
}

void CSimProbe::OnChangeName(int pair, const std::string& typed) {
  if (pair < 0 || pair >= kProbePairCount || m_pView == nullptr) return;
  Pair& p = m_pairs[pair];
  if (p.names.entries.empty()) return;
  // Text that matches nothing selects the first row. The name edit is not rewritten, because the
  // user is still typing in it.
  const int row = std::max(p.names.FindPrefix(typed), 0);
  p.row = row;
  // The chosen row comes into view, as a list does.
  if (row < p.top) p.top = row;
  else if (row > p.top + kProbePageRows - 1)
    p.top = std::min(row - (kProbePageRows - 1), ScrollMax(pair));
  m_pView->ShowScroll(pair, p.top, row);
  m_pView->ShowValue(pair, row < static_cast<int>(p.values.size())
                               ? p.values[static_cast<size_t>(row)]
                               : std::string());
}

void CSimProbe::OnVScroll(int pair, int code, int position) {
  if (pair < 0 || pair >= kProbePairCount) {
    report_error("Error: received a message for a non-existent scroll bar", nullptr);
    return;
  }
  if (m_pView == nullptr) return;
  Pair& p = m_pairs[pair];
  const int top = sim_scroll_top(code, p.top, position, static_cast<int>(p.names.entries.size()));
  // Keeps the last page full, whatever position the scroll code leads to.
  p.top = std::clamp(top, 0, ScrollMax(pair));
  // The lists show no selection after scrolling, but p.row is kept, so the value edit goes on
  // following that row.
  m_pView->ShowScroll(pair, p.top, -1);
}

void CSimProbe::OnValueFocus(int pair, bool focused) {
  if (pair >= 0 && pair < kProbePairCount) m_pairs[pair].editing = focused;
}

void CSimProbe::OnSetValue(int pair) {
  if (pair < 0 || pair >= kProbePairCount || m_pView == nullptr) return;
  if (!BoundEventAlive() || m_pRegistry == nullptr || m_pFrame == nullptr) return;
  const std::string name = m_pView->ReadName(pair);
  if (name.empty()) return;
  // Both edits are read before the gate is taken, so the engine does not wait for the window.
  const double value = sim_read_decimal(m_pView->ReadValue(pair));
  EngineGate::Hold hold(g_engineGate);
  // Taken from the event again under the gate, since the registry block may have moved after
  // BoundEventAlive looked.
  Registry* r = m_pEvent->registry;
  const VariableFrame* frame = m_pEvent->frame;
  const int index = registry_find(r, name.c_str());
  if (index < 0 || index >= r->numDefinedVars) return;
  const RegistryEntry& e = r->entries[index];
  void* slot = frame_slot(frame, e.varCode);
  if (slot == nullptr) return;
  if (pair != PROBE_PAIR_LAYER) {
    // Only the variables of an instance hold doubles at their position in the slot.
    if (e.varType != REG_VAR_EVENT && e.varType != REG_VAR_CLUSTER && e.varType != REG_VAR_CELL)
      return;
    static_cast<double*>(slot)[e.subIndex] = value;
    return;
  }
  bool has_loc = false;
  // A layer value is set only in the cell at the current location; without a valid one nothing is
  // written.
  const int64_t loc = current_location(frame, &has_loc);
  if (!has_loc || !location_in_layer(*r, loc)) return;
  registry_set_cell(r, index, static_cast<int>(loc), value);
}

// --- The simulation thread ---------------------------------------------------------------------

bool CSimProbe::PointReleased(const void* origin) const {
  if (origin == nullptr) return false;
  // Searched from the newest change back, because the latest one for a node counts: removed and
  // then installed again means the point still holds.
  for (auto c = m_changes.rbegin(); c != m_changes.rend(); ++c)
    if (c->node == origin) return c->install == 0;
  return false;
}

int32_t sim_probe_wait_point() {
  CSimProbe* probe = g_pActiveSimProbe.load();
  if (probe == nullptr) return 0;
  int32_t slow = probe->Slowdown();
  // Only the simulation thread reads the pending changes (it holds the engine between its
  // sleeps) and waits: the thread that handles the refresh would wait for itself.
  const bool engine = g_engineGate.OnEngineThread();
  // The probe's own point, taken out while the thread is still inside its expression, holds
  // no more: the run goes on at once.
  const void* origin = sim_probe_origin();
  if (engine && probe->PointReleased(origin)) return 0;
  // When an earlier request is still open, this point passes without waiting or slowing down.
  if (probe->RequestRefresh() == 0) return 0;
  if (!engine) return 0;
  // Closing the probe, stopping the run or removing this point each ends the wait, so the run
  // cannot hang on a refresh that never comes.
  const auto holding = [&] {
    return g_pActiveSimProbe.load() != nullptr && sim_state.load() != SIM_STOPPED &&
           !probe->PointReleased(origin);
  };
  while (holding() && probe->m_nRefreshPending.load() > 0) {
    g_engineGate.Sleep(10);
    // Time spent waiting counts towards the slowdown: with 50 ms set and three sleeps before the
    // refresh is handled, 20 ms remain for the loop below.
    slow -= 10;
  }
  // Sleeps in short pieces so the conditions are tested often: 25 ms becomes 10, 10 and 5.
  for (; slow > 0 && holding(); slow -= 10) g_engineGate.Sleep(std::min(slow, 10));
  return 0;
}

int32_t probe_refresh_callback(void* data, int32_t flag) {
  // With these two flags the callback neither refreshes nor schedules itself again, so the chain
  // of refresh events ends here.
  if (flag == -1 || flag == 3) return 1;
  CSimProbe* probe = g_pActiveSimProbe.load();
  if (probe == nullptr) return 1;
  probe->RequestRefresh();
  // Each call schedules the next one only in continuous mode; OnProbeMode restarts the chain when
  // that mode returns.
  if (probe->Mode() == PROBE_CONTINUOUS)
    sim_schedule_event(SIM_DELAY_TRIGGER, probe_refresh_callback, data, 0);
  return 1;
}

int32_t probe_change_callback(void* data, int32_t /*flag*/) {
  auto* probe = static_cast<CSimProbe*>(data);
  // Cleared so that the next InstallProbe during a run schedules a callback again. The flag
  // argument is ignored: queued changes are applied even when the queue is merely being drained.
  probe->m_changeScheduled = false;
  probe->ApplyChanges();
  return 1;
}
