// The simulation probe's form over the fire example: its number format, what it lists for the
// fire event, the DEBUG point it places and removes by mode and property, Set, and the refresh
// handshake with the real simulation thread (the test playing the user-interface thread),
// including a stop while the thread is held at a probe point. Also run under ThreadSanitizer
// (make tsan).
#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/landscape_event.h"
#include "expr/func_wrap.h"
#include "forms/external_var_rows.h"
#include "forms/sim_probe.h"
#include "simcontrol/engine_gate.h"
#include "simcontrol/sim_control.h"
#include "simcontrol/sim_control_desktop.h"
#include "tests/forms/sim_control_fakes.h"
#include "tests/simcontrol/model_runs/model_runs_fixture.h"

namespace {

// Keeps what the probe shows, as its window would.
class FakeProbeView : public SimProbeView {
 public:
  void ShowEvents(const std::vector<std::string>& e, int s) override { events = e, event = s; }
  void ShowProperties(const std::vector<std::string>& p, int s) override {
    properties = p, property = s;
  }
  void ShowRadios(const SimProbeRadios& r) override { radios = r; }
  void ShowRows(int pair, const std::vector<std::string>& n, const std::vector<std::string>& v,
                int max) override {
    names[pair] = n, values[pair] = v, scroll_max[pair] = max;
  }
  void ShowValueRow(int pair, int row, const std::string& v) override {
    values[pair].resize(std::max<size_t>(values[pair].size(), row + 1));
    values[pair][row] = v;
  }
  void ShowName(int pair, const std::string& n) override { name[pair] = n; }
  void ShowValue(int pair, const std::string& v) override { value[pair] = v; }
  void ShowScroll(int pair, int t, int s) override {
    top[pair] = t;
    if (s >= 0) selected[pair] = s;
  }
  void ShowLocation(const std::string& r, const std::string& c, const std::string& i) override {
    row = r, col = c, index = i;
  }
  std::string ReadName(int pair) override { return name[pair]; }
  std::string ReadValue(int pair) override { return value[pair]; }
  void Close() override { closed = true; }

  std::vector<std::string> events, properties;
  int event = -2, property = -2;
  SimProbeRadios radios;
  std::vector<std::string> names[kProbePairCount], values[kProbePairCount];
  std::string name[kProbePairCount], value[kProbePairCount];
  int scroll_max[kProbePairCount] = {-1, -1, -1, -1};
  int top[kProbePairCount] = {-1, -1, -1, -1};
  int selected[kProbePairCount] = {-1, -1, -1, -1};
  std::string row, col, index;
  bool closed = false;
};

SimProbeRadios selected_property(bool consequent) {
  return SimProbeRadios{SimProbeRadios::SELECTED_PROPERTY, consequent};
}

TEST(ProbeFormat, ExponentBeyondTenMillionAndForTinyNonZeroValues) {
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {12345678.9, "1.2346e+07"}, {-12345678.9, "-1.2346e+07"}, {0.0, "0.000000"},
      {-1e7, "-10000000.000000"}, {1e7, "10000000.000000"},     {1e-8, "0.000000"},
      {-1e-8, "-0.000000"},       {1e-9, "1.0000e-09"},         {-1e-9, "-1.0000e-09"},
      {0.5, "0.500000"},          {1e300, "1.0000e+300"},
  };
  for (const auto& c : cases) EXPECT_EQ(probe_format_value(c.v), c.text) << c.v;
}

struct FireProbe : ModelRunTest {
  void SetUp() override {
    ModelRunTest::SetUp();
    copy_example("firedemo");
    ASSERT_EQ(open_model("firedemo.mrb"), 1) << take_log();
    fire = model->m_events.begin()->second;
  }
  void TearDown() override {
    CSimProbe::Instance().OnCancel();
    CSimControlDlg& control = CSimControlDlg::Instance();
    if (control.IsOpen()) control.StopAndClose();
    queue.Drain();
    sim_install_hooks({});
    sim_set_state(SIM_STOPPED);
    ModelRunTest::TearDown();
  }
  CSimProbe& Open(CMarboModel* m) { return *CSimProbe::Open(nullptr, m, &view, queue.Poster()); }
  Func& Main(int property) { return fire->slots[property + 1].main; }
  Func& LastConsequent(int property) {
    AssignmentList& list = fire->slots[property + 1].consequent;
    return list.expressions[list.count - 1];
  }

  PostQueue queue;
  FakeProbeView view;
  LandscapeEvent* fire = nullptr;
};

TEST_F(FireProbe, ListsTheFireEventsVariablesAndLayersByKind) {
  CSimProbe& probe = Open(model.get());
  EXPECT_EQ(view.events, std::vector<std::string>{"fire.lse"});
  EXPECT_EQ(view.event, 0);
  EXPECT_EQ(probe.Event(), fire);
  EXPECT_EQ(view.properties,
            std::vector<std::string>(probe_event_property_names, probe_event_property_names + 11));
  EXPECT_TRUE(view.names[PROBE_PAIR_EVENT].empty());
  EXPECT_EQ(view.names[PROBE_PAIR_CLUSTER], std::vector<std::string>{"cells"});
  EXPECT_TRUE(view.names[PROBE_PAIR_CELL].empty());
  EXPECT_EQ(view.names[PROBE_PAIR_LAYER], (std::vector<std::string>{"burnt", "fuel"}));
  // No instance yet: the cluster variable has no storage.
  EXPECT_EQ(view.values[PROBE_PAIR_CLUSTER], std::vector<std::string>{"NULL"});
  EXPECT_EQ(view.name[PROBE_PAIR_CLUSTER], "cells");
  EXPECT_EQ(view.scroll_max[PROBE_PAIR_LAYER], 0);
  EXPECT_EQ(view.radios.output, SimProbeRadios::CONTINUOUS);
  // Closing forgets the probe; the window goes.
  probe.OnCancel();
  EXPECT_TRUE(view.closed);
  EXPECT_EQ(g_pSimProbe.load(), nullptr);
  EXPECT_EQ(g_pActiveSimProbe.load(), nullptr);
}

TEST_F(FireProbe, WithoutAnEventInUseEveryListIsEmptyAndTheEventNamesAreOffered) {
  model->m_eventFileStates.begin()->second = MARBO_EVENT_OFF;
  CSimProbe& probe = Open(model.get());
  EXPECT_TRUE(view.events.empty());
  EXPECT_EQ(probe.Event(), nullptr);
  for (int pair = 0; pair < kProbePairCount; ++pair) EXPECT_TRUE(view.names[pair].empty());
  EXPECT_EQ(view.properties.size(), 11u);
  EXPECT_EQ(view.properties[10], "SpreadProb");
}

TEST_F(FireProbe, AgentsGetTheAgentPropertyNames) {
  fire->type = LSE_TYPE_AGENT;
  Open(model.get());
  EXPECT_EQ(view.properties,
            std::vector<std::string>(probe_agent_property_names, probe_agent_property_names + 11));
  fire->type = LSE_TYPE_EVENT;
}

TEST_F(FireProbe, ModesPlaceAndRemoveTheDebugPoint) {
  CSimProbe& probe = Open(model.get());
  const int kEventLocation = 1, kNumClusters = 3, kTransitions = 6, kSpreadProb = 10;
  ASSERT_GT(fire->slots[kTransitions + 1].consequent.count, 0);
  ASSERT_GT(fire->slots[kNumClusters + 1].consequent.count, 0);

  // Preliminary on a property without preliminary assignments: refused, nothing placed.
  probe.OnSelchangeProperty(kEventLocation, selected_property(false));
  EXPECT_NE(take_log().find("Cannot probe selected property: no preliminary assignments to probe"),
            std::string::npos);
  EXPECT_EQ(probe.Mode(), PROBE_PRELIMINARY);
  EXPECT_NE(Main(kEventLocation).kind, FUNC_DEBUG);
  EXPECT_EQ(probe.ProbeTarget(PROBE_PRELIMINARY, kEventLocation), nullptr);

  // Preliminary on SpreadProb wraps its main expression.
  probe.OnSelchangeProperty(kSpreadProb, selected_property(false));
  EXPECT_EQ(Main(kSpreadProb).kind, FUNC_DEBUG);

  // Consequent on Transitions: the SpreadProb point goes before the new one is placed.
  probe.OnSelchangeProperty(kTransitions, selected_property(true));
  EXPECT_NE(Main(kSpreadProb).kind, FUNC_DEBUG);
  EXPECT_EQ(LastConsequent(kTransitions).kind, FUNC_DEBUG);
  EXPECT_EQ(probe.Mode(), PROBE_CONSEQUENT);

  // Another property: the first point is removed, the second placed.
  probe.OnSelchangeProperty(kNumClusters, selected_property(true));
  EXPECT_NE(LastConsequent(kTransitions).kind, FUNC_DEBUG);
  EXPECT_EQ(LastConsequent(kNumClusters).kind, FUNC_DEBUG);

  // Rebinding the event in mode 2 removes the point and places it again: one DEBUG, not two.
  probe.OnSelchangeEvent(0);
  EXPECT_EQ(LastConsequent(kNumClusters).kind, FUNC_DEBUG);
  EXPECT_NE(LastConsequent(kNumClusters).subs[0].kind, FUNC_DEBUG);

  // Continuous removes it; User Defined Only places nothing.
  probe.OnProbeMode({SimProbeRadios::CONTINUOUS, true});
  EXPECT_EQ(probe.Mode(), PROBE_CONTINUOUS);
  EXPECT_NE(LastConsequent(kNumClusters).kind, FUNC_DEBUG);
  probe.OnProbeMode({SimProbeRadios::USER_DEFINED, true});
  EXPECT_EQ(probe.Mode(), PROBE_USER_DEFINED);
  EXPECT_NE(LastConsequent(kNumClusters).kind, FUNC_DEBUG);

  // The radio "Selected Property:" takes the property combo's choice.
  probe.OnProbeMode(selected_property(true));
  EXPECT_EQ(probe.Mode(), PROBE_CONSEQUENT);
  EXPECT_EQ(LastConsequent(kNumClusters).kind, FUNC_DEBUG);

  // A model set up afresh has new events: the probe binds to the new one and places its
  // point there.
  ASSERT_EQ(model->Setup(), 1) << take_log();
  fire = model->m_events.begin()->second;
  probe.Refresh();
  EXPECT_EQ(probe.Event(), fire);
  EXPECT_EQ(view.radios.output, SimProbeRadios::SELECTED_PROPERTY);
  EXPECT_TRUE(view.radios.consequent);
  EXPECT_EQ(LastConsequent(kNumClusters).kind, FUNC_DEBUG);
}

TEST_F(FireProbe, SetStoresInTheInstanceOrTheLayerAndNothingElse) {
  ASSERT_EQ(model->RegisterVariables(), 1) << take_log();  // the layers' storage, as a run has
  CSimProbe& probe = Open(model.get());
  // An instance's storage and a location, as a running event has them.
  double cluster_vars[1] = {3.0};
  int32_t location = 61;  // row 1, column 1
  void** slots = fire->frame->slots;
  void* const saved_cluster = slots[VAR_CODE_CLUSTER_VARS];
  void* const saved_location = slots[VAR_CODE_LOCATION];
  slots[VAR_CODE_CLUSTER_VARS] = cluster_vars;
  slots[VAR_CODE_LOCATION] = &location;

  const struct {
    int pair;
    const char* name;
    const char* value;
    double cells;  // the cluster variable afterwards
    int fuel;      // the fuel layer at the location afterwards
  } cases[] = {
      {PROBE_PAIR_CLUSTER, "cells", "42.5", 42.5, -1},
      {PROBE_PAIR_CLUSTER, "cells", "junk", 0.0, -1},    // no number: 0.0
      {PROBE_PAIR_CLUSTER, "nosuch", "7", 0.0, -1},      // no such entry
      {PROBE_PAIR_CLUSTER, "spreadProb", "7", 0.0, -1},  // a global is not an instance variable
      {PROBE_PAIR_CLUSTER, "", "9", 0.0, -1},            // no name
      {PROBE_PAIR_LAYER, "fuel", "1", 0.0, 1},
      {PROBE_PAIR_LAYER, "fuel", "0", 0.0, 0},
  };
  const double spread_before = model->m_globals.at("spreadProb")->GetValue(0);
  for (const auto& c : cases) {
    view.name[c.pair] = c.name;
    view.value[c.pair] = c.value;
    probe.OnSetValue(c.pair);
    EXPECT_EQ(cluster_vars[0], c.cells) << c.name << " " << c.value;
    if (c.fuel >= 0) EXPECT_EQ(layer("fuel").GetCell(1, 1), c.fuel) << c.value;
  }
  EXPECT_EQ(model->m_globals.at("spreadProb")->GetValue(0), spread_before);

  // Beyond the layer (or at -1) nothing is stored.
  const int fuelled = positive_cells("fuel");
  for (int32_t outside : {-1, 2400}) {
    location = outside;
    view.name[PROBE_PAIR_LAYER] = "fuel";
    view.value[PROBE_PAIR_LAYER] = "1";
    probe.OnSetValue(PROBE_PAIR_LAYER);
  }
  EXPECT_EQ(positive_cells("fuel"), fuelled);
  // What the lists show there: the instance's value, the layers at the location; none beyond.
  location = 61;
  cluster_vars[0] = 12345678.9;
  probe.OnSelchangeEvent(0);
  EXPECT_EQ(view.values[PROBE_PAIR_CLUSTER], std::vector<std::string>{"1.2346e+07"});
  EXPECT_EQ(view.row, "1");
  EXPECT_EQ(view.col, "1");
  EXPECT_EQ(view.values[PROBE_PAIR_LAYER][1], std::to_string(layer("fuel").GetCell(1, 1)));
  for (int32_t outside : {-1, 2400}) {
    location = outside;
    probe.OnSelchangeEvent(0);
    EXPECT_EQ(view.values[PROBE_PAIR_LAYER], (std::vector<std::string>{"NULL", "NULL"}));
  }
  slots[VAR_CODE_CLUSTER_VARS] = saved_cluster;
  slots[VAR_CODE_LOCATION] = saved_location;
}

TEST_F(FireProbe, ListRowsFollowTheChoiceTheTypedPrefixAndTheScrollBar) {
  CSimProbe& probe = Open(model.get());
  const int L = PROBE_PAIR_LAYER;
  probe.OnSelchangeNames(L, 1, 0);
  EXPECT_EQ(view.name[L], "fuel");
  EXPECT_EQ(view.selected[L], 1);
  EXPECT_EQ(probe.ChosenRow(L), 1);
  // The prefix search starts after row 0 and wraps; no match gives row 0. The typed text stays.
  const struct {
    const char* typed;
    int row;
  } prefixes[] = {{"B", 0}, {"f", 1}, {"FU", 1}, {"x", 0}, {"", 1}};
  for (const auto& c : prefixes) {
    view.name[L] = c.typed;
    probe.OnChangeName(L, c.typed);
    EXPECT_EQ(probe.ChosenRow(L), c.row) << c.typed;
    EXPECT_EQ(view.name[L], c.typed);
  }
  // Two rows: nothing to scroll.
  probe.OnVScroll(L, SIM_SCROLL_BOTTOM, 0);
  EXPECT_EQ(probe.TopRow(L), 0);
  probe.OnVScroll(7, SIM_SCROLL_LINE_DOWN, 0);
  EXPECT_NE(take_log().find("Error: received a message for a non-existent scroll bar"),
            std::string::npos);
}

// --- The handshake with the simulation thread ---------------------------------------------------

struct FireProbeRun : FireProbe {
  void SetUp() override {
    FireProbe::SetUp();
    info = sim_model_info(*model);
    g_interactive = 1;
  }
  bool Until(const std::function<bool()>& pred, bool drain) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      if (drain) queue.Drain();
      if (pred()) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  CSimControlDlg& Start() {
    CSimControlDlg& control = *CSimControlDlg::Open(nullptr, &info, nullptr);
    control.m_bInteractive.store(0);
    control.m_pSettings->m_nRuns.store(1);
    control.StartStop(0, 0);
    return control;
  }
  // The thread is held at a probe point: a refresh is pending and nobody handles it.
  bool Held(CSimProbe& probe) {
    return Until([&] { return probe.m_nRefreshPending.load() == 1 && sim_is_running(); }, false);
  }
  SimModelInfo info;
};

TEST_F(FireProbeRun, TheSpreadPointHoldsTheRunUntilRefreshedAndSetChangesTheFire) {
  CSimProbe& probe = Open(model.get());
  probe.OnSelchangeProperty(10, selected_property(false));  // SpreadProb, Preliminary
  ASSERT_EQ(Main(10).kind, FUNC_DEBUG);
  CSimControlDlg& control = Start();

  // Held: the refresh stays pending while nobody handles it, and the clock stands.
  ASSERT_TRUE(Held(probe));
  const double held_at = sim_get_time();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(probe.m_nRefreshPending.load(), 1);
  EXPECT_EQ(sim_get_time(), held_at);
  EXPECT_TRUE(control.SimThreadRunning());

  // Each refresh lets the spread go on by one cell: the cluster's count climbs.
  std::set<std::string> seen;
  for (int i = 0; i < 40 && control.SimThreadRunning(); ++i) {
    queue.Drain();
    if (!view.values[PROBE_PAIR_CLUSTER].empty()) seen.insert(view.values[PROBE_PAIR_CLUSTER][0]);
    ASSERT_TRUE(Held(probe));
  }
  EXPECT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.count("NULL"), 0u);
  EXPECT_FALSE(view.row.empty());
  EXPECT_NE(view.row, "NULL");
  EXPECT_EQ(view.values[PROBE_PAIR_LAYER].size(), 2u);

  // Set while held: the fire's count jumps, and its record shows it.
  view.name[PROBE_PAIR_CLUSTER] = "cells";
  view.value[PROBE_PAIR_CLUSTER] = "1000";
  probe.OnSetValue(PROBE_PAIR_CLUSTER);
  queue.Drain();
  ASSERT_TRUE(Held(probe));
  queue.Drain();
  EXPECT_EQ(view.values[PROBE_PAIR_CLUSTER][0].rfind("100", 0), 0u)
      << view.values[PROBE_PAIR_CLUSTER][0];

  // Continuous again: the point goes (at the thread's next event) and the run ends by itself.
  probe.OnProbeMode({SimProbeRadios::CONTINUOUS, false});
  queue.Drain();
  ASSERT_TRUE(Until([&] { return !control.SimThreadRunning(); }, true));
  EXPECT_NE(Main(10).kind, FUNC_DEBUG);
  const std::vector<int> areas = int_column("fires.txt", 5);
  ASSERT_FALSE(areas.empty());
  EXPECT_GE(*std::max_element(areas.begin(), areas.end()), 1000);
  EXPECT_EQ(control.StopAndClose(), 1);
}

TEST_F(FireProbeRun, ThePointIsTakenOutOnlyOnceTheThreadHasLeftTheExpression) {
  // A point of the model's own inside the spread probability, below the probe's: the thread is
  // held there, inside the expression whose root the probe then takes its DEBUG out of.
  Func& main = Main(10);
  func_wrap_debug(&main);
  func_wrap_assert(&main, 0, registry_find(fire->registry, "spreadProb"), "fire", "SpreadProb");
  CSimProbe& probe = Open(model.get());
  probe.OnSelchangeProperty(10, selected_property(false));
  ASSERT_EQ(main.kind, FUNC_DEBUG);
  CSimControlDlg& control = Start();
  ASSERT_TRUE(Held(probe));
  probe.OnProbeMode({SimProbeRadios::USER_DEFINED, false});
  EXPECT_EQ(main.kind, FUNC_DEBUG);  // not while the thread is inside it
  // The thread makes the change: look at the expression only while it is parked.
  const auto kind = [&](const Func& f) {
    EngineGate::Hold hold(g_engineGate);
    return f.kind;
  };
  ASSERT_TRUE(Until([&] { return kind(main) == FUNC_ASSERT_IN_RANGE; }, true));
  EXPECT_EQ(kind(main.subs[0]), FUNC_DEBUG);
  // The model's own point goes on holding the run.
  queue.Drain();
  ASSERT_TRUE(Held(probe));
  control.StartStop(0, 0);
  ASSERT_TRUE(Until([&] { return !control.SimThreadRunning(); }, true));
  EXPECT_EQ(control.StopAndClose(), 1);
}

TEST_F(FireProbeRun, StopWhileHeldEndsTheRunWithoutTheRefresh) {
  CSimProbe& probe = Open(model.get());
  probe.OnSelchangeProperty(10, selected_property(false));
  CSimControlDlg& control = Start();
  ASSERT_TRUE(Held(probe));
  control.StartStop(0, 0);  // Stop; nobody handles the refresh
  ASSERT_TRUE(Until([&] { return !control.SimThreadRunning(); }, false));
  EXPECT_EQ(probe.m_nRefreshPending.load(), 1);
  EXPECT_EQ(control.StopAndClose(), 1);
}

TEST_F(FireProbeRun, ClosingTheProbeReleasesAHeldThread) {
  CSimProbe& probe = Open(model.get());
  probe.OnSelchangeProperty(10, selected_property(false));
  probe.OnChangeSlowdown("3600000");  // the close must also skip the slow-down
  CSimControlDlg& control = Start();
  ASSERT_TRUE(Held(probe));
  probe.OnCancel();
  // The point stays in the property but no longer waits: the run goes on to its end.
  ASSERT_TRUE(Until([&] { return !control.SimThreadRunning(); }, true));
  EXPECT_EQ(Main(10).kind, FUNC_DEBUG);
  EXPECT_EQ(control.StopAndClose(), 1);
}

TEST_F(FireProbeRun, LeavingTheProbesOwnPointReleasesTheHeldRunAtOnce) {
  // Held at the probe's own point with an hour's slow-down: Continuous or User Defined Only
  // lets the spread go on through the rest of the step without holding at its other cells.
  for (const int output : {SimProbeRadios::CONTINUOUS, SimProbeRadios::USER_DEFINED}) {
    SCOPED_TRACE(output);
    CSimProbe& probe = Open(model.get());
    probe.OnChangeSlowdown("3600000");
    probe.OnSelchangeProperty(10, selected_property(false));  // SpreadProb, Preliminary
    CSimControlDlg& control = Start();
    ASSERT_TRUE(Held(probe));
    queue.Drain();  // the refresh is handled: the thread sleeps the slow-down
    probe.OnProbeMode({output, false});
    ASSERT_TRUE(Until([&] { return !control.SimThreadRunning(); }, true));
    EXPECT_NE(Main(10).kind, FUNC_DEBUG);
    EXPECT_EQ(control.StopAndClose(), 1);
    probe.OnCancel();
    queue.Drain();
  }
}

TEST_F(FireProbe, APendingRefreshNeitherWaitsNorSleeps) {
  CSimProbe& probe = Open(model.get());
  probe.OnChangeSlowdown("3600000");
  probe.m_nRefreshPending.store(1);
  // On a thread that holds the engine as the simulation thread does.
  std::thread engine([] {
    g_engineGate.Enter();
    sim_probe_point();
    g_engineGate.Leave();
  });
  engine.join();  // a wait or the slow-down would keep it for an hour
  EXPECT_EQ(probe.m_nRefreshPending.load(), 1);
  EXPECT_EQ(queue.Pending(), 0u);
  // Off the simulation thread a point asks for a refresh but never waits for it.
  probe.m_nRefreshPending.store(0);
  sim_probe_point();
  EXPECT_EQ(probe.m_nRefreshPending.load(), 1);
  EXPECT_EQ(queue.Pending(), 1u);
}

}  // namespace
