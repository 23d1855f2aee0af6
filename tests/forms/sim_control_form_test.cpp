/*
 * Checks the simulation control's form together with its control, using a recording view in place
 * of a window and a queue in place of the user-interface thread. A test sets texts on the view as
 * a user would, calls a form handler or a control method, then compares the view, the documents,
 * the globals and the shared simulation state. Posted calls reach the view only when the test
 * drains the queue, so the order of Drain and Take decides which lines a test sees. Times are
 * shown as a pair of days and years, with 365.25 days to the year.
 */
#include "forms/sim_control_form.h"

#include <memory>
#include <thread>

#include "raster/global_var.h"
#include "raster/raster_doc.h"
#include "tests/forms/sim_control_fakes.h"
#include "tests/simcontrol/sim_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// The queue is declared before the form and so outlives it, which matters because the poster given
// to the form keeps a pointer to the queue.
struct Form : SimControlFixture {
  void SetUp() override {
    SimControlFixture::SetUp();
    for (const char* name : {"first", "second", "third"}) {
      docs.push_back(std::make_unique<CRasterDoc>());
      ASSERT_EQ(docs.back()->InitNewImage(name), 1);
    }
    AddGlobal("rate", 2);
    info_.globals = &globals;
    // 36525 days are exactly 100 years of 365.25 days, so the length shows as 0 days and 100
    // years.
    info_.run_length = 36525.0;
    form = std::make_unique<SimControlForm>(view, queue.Poster());
  }
  // The form is destroyed here by hand, while the documents and globals still exist; left to
  // member destruction it would go after them, since they are declared later.
  void TearDown() override {
    form.reset();
    SimControlFixture::TearDown();
  }
  // The map holds plain pointers and the objects belong to owned, so a test may clear the map
  // without destroying a variable. A depth of 2 gives two rows, name[0] and name[1]; a depth of 1
  // gives one row with the bare name.
  CGlobalVar* AddGlobal(const std::string& name, int depth) {
    owned.push_back(std::make_unique<CGlobalVar>(depth, GLOBAL_VAR_GLOBAL, 1, 0, 0));
    globals[name] = owned.back().get();
    return owned.back().get();
  }
  bool OpenForm(CRasterDoc* doc) {
    g_interactive = 1;
    const bool opened = form->Open(doc, &info_);
    // The control is kept in the fixture's pointer because some tests use it after the window has
    // closed.
    control_ = g_pSimControlDlg.load();
    return opened;
  }
  CSimControlDlg& Control() { return *control_; }

  PostQueue queue;
  FakeSimControlView view;
  std::unique_ptr<SimControlForm> form;
  GlobalVarMap globals;
  std::vector<std::unique_ptr<CGlobalVar>> owned;
  std::vector<std::unique_ptr<CRasterDoc>> docs;
};

TEST_F(Form, OpensOnlyWithWindowsAndABatchControlLeavesItsFormAlone) {
  g_interactive = 0;
  EXPECT_FALSE(form->Open(docs[0].get(), &info_));
  EXPECT_EQ(g_pSimControlDlg.load(), nullptr);

  // A control without a window (batch mode) hands nothing to a form attached to it.
  docs[0]->m_dRefreshFrequency = 10.5;
  // This text must not be read: the run count checked below stays 1, not 9.
  view.texts.runs = "9";
  CSimControlDlg& c = *CSimControlDlg::Open(docs[0].get(), &info_, form.get());
  control_ = &c;
  EXPECT_EQ(c.Refresh(), 1);
  c.ReadFields();
  c.ResetDisplay();
  c.SetRefreshDocument(docs[1].get());
  queue.Drain();
  EXPECT_EQ(g_simControl.m_nRuns.load(), 1);
  EXPECT_EQ(docs[0]->m_dRefreshFrequency, 10.5);
  EXPECT_EQ(form->Rows().Count(), 0);
  EXPECT_EQ(c.m_pRefreshDoc, docs[0].get());
  EXPECT_EQ(view.Take(), Lines{});
}

// The frequency 10.5 is shown as 10, and storing the shown text back drops the half day. The
// opening run and time texts go through the queue, hence the Drain before Take.
TEST_F(Form, RefreshShowsTheSettingsAndStoresTheRefreshFrequencyInWholeUnits) {
  docs[0]->m_dRefreshFrequency = 10.5;
  globals["rate"]->SetValue(1, 0.5);
  ASSERT_TRUE(OpenForm(docs[0].get()));
  EXPECT_EQ(view.texts.length_minor, "0");
  EXPECT_EQ(view.texts.length_major, "100");
  EXPECT_EQ(view.texts.refresh_minor, "10");
  EXPECT_EQ(view.texts.refresh_major, "0");
  EXPECT_EQ(view.texts.runs, "1");
  EXPECT_EQ(view.texts.step_minor, "1");
  EXPECT_EQ(view.units, "Days          Years");
  EXPECT_EQ(docs[0]->m_dRefreshFrequency, 10.0);
  EXPECT_EQ(docs[0]->m_dRefreshInterval, 10.0);
  EXPECT_EQ(view.names, (Lines{"rate[0]", "rate[1]"}));
  EXPECT_EQ(view.values, (Lines{"0.000000", "0.500000"}));
  EXPECT_EQ(view.texts.name, "rate[0]");
  EXPECT_EQ(view.texts.value, "0.000000");
  EXPECT_EQ(view.scroll_max, 0);
  queue.Drain();
  EXPECT_EQ(view.Take(), (Lines{"run 0", "time 0 0"}));

  view.texts.runs = "3";
  view.texts.length_minor = "5";
  view.texts.length_major = "1";
  view.texts.refresh_minor = "2";
  view.texts.refresh_major = "0";
  view.texts.slowdown = "7";
  Control().ReadFields();
  EXPECT_EQ(g_simControl.m_nRuns.load(), 3);
  // 5 days and 1 year give 5 + 365.25 = 370.25.
  EXPECT_EQ(g_simControl.m_fLength.load(), 370.25);
  EXPECT_EQ(docs[0]->m_dRefreshFrequency, 2.0);
  EXPECT_EQ(Control().m_nSlowdown.load(), 7);
}

// Setting a value goes by the name in the edit, not by the chosen row: rate[1] is written while
// row 0 stays chosen. The initial value is stored apart from the current one, so 4 goes into the
// first and 0.75 remains in the second.
TEST_F(Form, SetWritesTheGlobalAndRefreshesLeaveAValueBeingTypedAlone) {
  CGlobalVar* rate = globals["rate"];
  ASSERT_TRUE(OpenForm(nullptr));
  view.texts.name = "rate[1]";
  view.texts.value = "0.75";
  form->OnSetValue();
  EXPECT_EQ(rate->GetValue(1), 0.75);
  EXPECT_EQ(rate->GetValue(0), 0.0);
  view.texts.value = "4";
  form->OnSetInitialState();
  EXPECT_EQ(rate->GetInitialValue(1), 4.0);
  EXPECT_EQ(rate->GetValue(1), 0.75);
  // Cleared first so that the 1 found afterwards can only come from this Paint.
  g_simPaintDone = 0;
  form->Paint();
  EXPECT_EQ(g_simPaintDone.load(), 1);
  EXPECT_EQ(view.values, (Lines{"0.000000", "0.750000"}));
  EXPECT_EQ(view.texts.value, "4");  // row 0 is chosen: its value did not change

  form->OnSelectRow(1);
  EXPECT_EQ(view.texts.name, "rate[1]");
  EXPECT_EQ(view.texts.value, "0.750000");
  // While the value edit has the focus a paint updates the list but not the edit. Once the focus
  // is gone, the next changed value of the chosen row replaces the typed text.
  form->OnValueFocus(true);
  view.texts.value = "9";  // being typed
  rate->SetValue(0, 1.0);
  rate->SetValue(1, 0.25);
  form->Paint();
  EXPECT_EQ(view.values, (Lines{"1.000000", "0.250000"}));
  EXPECT_EQ(view.texts.value, "9");
  form->OnValueFocus(false);
  rate->SetValue(1, 0.5);
  form->Paint();
  EXPECT_EQ(view.texts.value, "0.500000");

  // A name that is no variable stores nothing; an empty one says nothing either.
  TakeBoxes();
  view.texts.name = "gone";
  form->OnSetValue();
  view.texts.name = "";
  form->OnSetValue();
  EXPECT_EQ(TakeBoxes(), Lines{"Error: Global Variable not found: gone"});
}

// Input that is too large stops at the limit of its type instead of wrapping: INT64_MAX when
// parsed, INT32_MAX for the run count.
TEST_F(Form, EditsCountAsWholeNumbersAndAnythingElseAsZero) {
  struct Case {
    const char* text;
    int64_t value;
  };
  for (const Case k : {Case{"12", 12},
                       {" 7 ", 7},
                       {"", 0},
                       {"x", 0},
                       {"-5", 0},
                       {"3x", 0},
                       {"2.5", 0},
                       {"99999999999999999999999", INT64_MAX}})
    EXPECT_EQ(sim_read_unsigned(k.text), k.value) << k.text;

  ASSERT_TRUE(OpenForm(nullptr));
  struct Runs {
    const char* text;
    int32_t runs;
  };
  for (const Runs k : {Runs{"4", 4}, {"-5", 0}, {"99999999999", INT32_MAX}}) {
    view.texts.runs = k.text;
    Control().ReadFields();
    EXPECT_EQ(g_simControl.m_nRuns.load(), k.runs) << k.text;
  }
  // The step pair takes fractions (the run it starts has no runs to do).
  view.texts.runs = "0";
  view.texts.step_major = "1";
  view.texts.step_minor = "0.5";
  form->OnStep();
  // Half a day and one year give 0.5 + 365.25 = 365.75.
  EXPECT_EQ(g_simControl.m_fStep.load(), 365.75);
  ASSERT_TRUE(wait_until([&] { return !Control().SimThreadRunning(); }));
}

TEST_F(Form, RefreshDocumentFollowsTheActiveDocumentAndItsClosing) {
  ASSERT_TRUE(OpenForm(docs[2].get()));
  view.Take();
  // 400 days are 1 year and 34.75 days; the days are cut to 34, so 34 + 365.25 = 399.25 is stored
  // back.
  docs[1]->m_dRefreshFrequency = 400.0;
  Control().SetRefreshDocument(docs[1].get());
  EXPECT_EQ(view.Take(), Lines{"refresh 34 1"});
  EXPECT_EQ(docs[1]->m_dRefreshFrequency, 399.25);
  Control().SetRefreshDocument(docs[1].get());  // the same document: nothing to show
  EXPECT_EQ(view.Take(), Lines{});

  Control().OnDocumentClosed(docs[0].get());  // not the refresh document
  EXPECT_EQ(Control().m_pRefreshDoc, docs[1].get());
  Control().OnDocumentClosed(docs[1].get());
  EXPECT_EQ(Control().m_pRefreshDoc, docs[2].get());  // the last place of the table
  // With these two gone docs[2] is the last document, so closing it leaves the control no other to
  // turn to.
  docs[0].reset();
  docs[1].reset();
  Control().OnDocumentClosed(docs[2].get());
  EXPECT_EQ(Control().m_pRefreshDoc, nullptr);
  view.texts.refresh_minor = "5";
  form->OnChangeRefreshFrequency();  // no document: nothing stored, nothing breaks
}

TEST_F(Form, RunsLoweredBelowTheCurrentRunSnapBack) {
  ASSERT_TRUE(OpenForm(nullptr));
  view.Take();
  // The test plays the simulation thread by storing the current run itself. A run count of 1 is
  // below run 3 and is raised to 3 with the edit rewritten; 5 is accepted and the edit is left
  // alone.
  std::atomic_ref<int32_t>(*sim_run_ptr()).store(3);
  form->OnChangeRuns("1");
  EXPECT_EQ(g_simControl.m_nRuns.load(), 3);
  EXPECT_EQ(view.Take(), Lines{"runs 3"});
  form->OnChangeRuns("5");
  EXPECT_EQ(g_simControl.m_nRuns.load(), 5);
  EXPECT_EQ(view.Take(), Lines{});
  std::atomic_ref<int32_t>(*sim_run_ptr()).store(0);
}

TEST_F(Form, GlobalListsAreClearedOnlyWithoutASimulationThread) {
  FakeModel& m = AddModel("m");
  std::atomic<bool> release{false};
  // The model holds the simulation thread here until released, so the first clearing surely meets
  // a running thread. The flag is a local captured by reference, so the thread must have ended
  // before the test returns.
  m.on_begin_simulation = [&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  ASSERT_TRUE(OpenForm(nullptr));
  Control().StartStop(0, 0);
  Control().ClearGlobalLists();
  EXPECT_EQ(form->Rows().Count(), 2);
  EXPECT_EQ(view.names.size(), 2u);
  release = true;
  ASSERT_TRUE(wait_until([&] { return !Control().SimThreadRunning(); }));
  Control().ClearGlobalLists();
  EXPECT_EQ(form->Rows().Count(), 0);
  EXPECT_EQ(view.names, Lines{});
  EXPECT_EQ(view.texts.name, "");
  EXPECT_EQ(view.texts.value, "");
}

TEST_F(Form, BothListsScrollTogetherAndShowTheChosenRowOnlyWhenInView) {
  globals.clear();
  for (int i = 0; i < 20; ++i) AddGlobal("v" + std::string(1, static_cast<char>('a' + i)), 1);
  globals["vr"]->SetValue(0, 2.5);
  ASSERT_TRUE(OpenForm(nullptr));
  ASSERT_EQ(view.names.size(), 20u);
  EXPECT_EQ(view.names[0], "va");
  EXPECT_EQ(view.names[19], "vt");
  // A maximum of 12 for 20 rows means 8 rows in view, with row 19 at the bottom of the last page.
  EXPECT_EQ(view.scroll_max, 12);
  EXPECT_EQ(view.top, 0);
  EXPECT_EQ(view.selected, -1);

  struct Step {
    const char* what;
    std::function<void()> act;
    int top, selected;
  };
  // The steps build on each other. The selection is a row number in the whole list, or -1 when the
  // chosen row is out of view: row 3 vanishes at top 7 and returns at top 2. A page moves 7 rows,
  // one less than the view. The prefix VR matches vr, row 17, regardless of case, and top 10 puts
  // it on the last visible line (10 + 7).
  const Step steps[] = {
      {"choose row 3", [&] { form->OnSelectRow(3); }, 0, 3},
      {"page down", [&] { form->OnScroll(SIM_SCROLL_PAGE_DOWN, 0); }, 7, -1},
      {"line up", [&] { form->OnScroll(SIM_SCROLL_LINE_UP, 0); }, 6, -1},
      {"bottom: row 19 asked, the last page shown", [&] { form->OnScroll(SIM_SCROLL_BOTTOM, 0); },
       12, -1},
      {"line down at the end", [&] { form->OnScroll(SIM_SCROLL_LINE_DOWN, 0); }, 12, -1},
      {"thumb", [&] { form->OnScroll(SIM_SCROLL_THUMB_TRACK, 2); }, 2, 3},
      {"end of scroll", [&] { form->OnScroll(SIM_SCROLL_END, 9); }, 2, 3},
      {"top", [&] { form->OnScroll(SIM_SCROLL_TOP, 0); }, 0, 3},
      {"typed prefix brings its row into view", [&] { form->OnChangeName("VR"); }, 10, 17},
      {"no row begins so: row 0", [&] { form->OnChangeName("zz"); }, 0, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(view.top, s.top);
    EXPECT_EQ(view.selected, s.selected);
    EXPECT_EQ(form->TopRow(), s.top);
  }
  // Row 3 was the last one picked by OnSelectRow, so the name edit still holds its name, vd.
  form->OnChangeName("vr");
  EXPECT_EQ(view.texts.value, "2.500000");
  EXPECT_EQ(view.texts.name, "vd");  // typing leaves the name edit to the user
}

TEST_F(Form, AModelWithoutExternalGlobalsShowsEmptyListsAndTypingChangesNothing) {
  globals.clear();
  // The third argument is 0 where AddGlobal passes 1, which keeps this variable out of the lists
  // although it is in the map.
  owned.push_back(std::make_unique<CGlobalVar>(1, GLOBAL_VAR_GLOBAL, 0, 0, 0));
  globals["internal"] = owned.back().get();
  view.texts.name = "old";
  view.texts.value = "old";
  ASSERT_TRUE(OpenForm(nullptr));
  EXPECT_EQ(view.names, Lines{});
  EXPECT_EQ(view.values, Lines{});
  EXPECT_EQ(view.texts.name, "");
  EXPECT_EQ(view.texts.value, "");
  EXPECT_EQ(view.scroll_max, 0);
  const int top = view.top, selected = view.selected;
  form->OnChangeName("in");
  form->OnSelectRow(0);
  form->OnScroll(SIM_SCROLL_BOTTOM, 0);
  EXPECT_EQ(view.top, 0);
  EXPECT_EQ(top, 0);
  EXPECT_EQ(view.selected, selected);
  EXPECT_EQ(view.texts.value, "");
  EXPECT_EQ(TakeBoxes(), Lines{});
}

TEST_F(Form, CallsFromAnotherThreadReachTheWindowOnlyWhenPostedInTheirOrder) {
  ASSERT_TRUE(OpenForm(nullptr));
  queue.Drain();
  view.Take();
  g_simPaintDone = 0;
  std::thread simulation([&] {
    form->SetSimulateText("Stop");
    form->ShowRun(2);
    form->ShowTime(3, 1);
    form->SetSimulateText("Simulate");
    form->RequestPaint();
  });
  simulation.join();
  EXPECT_EQ(view.Take(), Lines{});
  EXPECT_EQ(g_simPaintDone.load(), 0);
  // Five calls were posted but only four leave a line; the fifth, the paint, shows in
  // g_simPaintDone.
  EXPECT_EQ(queue.Drain(), 5);
  EXPECT_EQ(view.Take(), (Lines{"simulate Stop", "run 2", "time 3 1", "simulate Simulate"}));
  EXPECT_EQ(g_simPaintDone.load(), 1);

  // A call still queued when the window has gone does nothing.
  form->SetPauseText("Continue");
  form->RequestPaint();
  form.reset();
  g_simPaintDone = 0;
  // Both calls are still run and counted, but they must notice that the form is gone and touch
  // neither the view nor the paint flag.
  EXPECT_EQ(queue.Drain(), 2);
  EXPECT_EQ(view.Take(), Lines{});
  EXPECT_EQ(g_simPaintDone.load(), 0);
}

TEST_F(Form, StopAnswersDuringALongSlowdownAndCancelClosesTheWindow) {
  FakeModel& m = AddModel("m");
  m.interval = 1.0;
  ASSERT_TRUE(OpenForm(nullptr));
  view.texts.runs = "1";
  // A million days at a tick interval of 1 keep the run from ending by itself, so only Stop can
  // end it.
  view.texts.length_minor = "1000000";
  view.texts.slowdown = "60000";
  form->OnSimulate();
  ASSERT_TRUE(wait_until([&] { return m.ticks.load() >= 1; }));
  queue.Drain();
  EXPECT_EQ(view.simulate, "Stop");
  EXPECT_EQ(view.run, "1");
  form->OnSimulate();  // Stop: ends the slow-down's sleep
  ASSERT_TRUE(wait_until([&] { return !Control().SimThreadRunning(); }));
  queue.Drain();
  EXPECT_EQ(view.simulate, "Simulate");
  // One more tick is allowed, as the thread may pass through the model once before it sees the
  // stop.
  EXPECT_LE(m.ticks.load(), 2);

  view.texts.slowdown = "0";
  form->OnSimulate();
  // The tick count carries on from the first run, which made at most 2, so a third tick proves
  // that the second run is under way.
  ASSERT_TRUE(wait_until([&] { return m.ticks.load() >= 3; }));
  view.Take();
  // The thread has already ended when OnCancel returns. Its last texts are still queued, so close
  // is the only line recorded.
  EXPECT_TRUE(form->OnCancel());
  EXPECT_FALSE(Control().IsOpen());
  EXPECT_FALSE(Control().SimThreadRunning());
  EXPECT_TRUE(view.closed);
  EXPECT_EQ(view.Take(), Lines{"close"});
  // Queued texts of the ended run still reach the window, which is free to ignore them.
  queue.Drain();
}

}  // namespace
