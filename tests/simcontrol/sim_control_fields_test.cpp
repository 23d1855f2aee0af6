#include <memory>

#include "raster/raster_doc.h"
#include "raster/global_var.h"
#include "sim_fixture.h"

namespace {

struct ControlFields : SimControlFixture {
  void SetUp() override {
    SimControlFixture::SetUp();
    for (const char* name : {"first", "second", "third"}) {
      docs.push_back(std::make_unique<CRasterDoc>());
      ASSERT_EQ(docs.back()->InitNewImage(name), 1);
    }
    owned.push_back(std::make_unique<CGlobalVar>(2, GLOBAL_VAR_GLOBAL, 1, 0, 0));
    globals["rate"] = owned.back().get();
    info_.globals = &globals;
    info_.run_length = 36525.0;
  }
  CSimControlDlg& OpenOn(CRasterDoc* doc, bool interactive) {
    g_interactive = interactive ? 1 : 0;
    control_ = CSimControlDlg::Open(doc, &info_, &view);
    return *control_;
  }
  RecordingView view;
  GlobalVarMap globals;
  std::vector<std::unique_ptr<CGlobalVar>> owned;
  std::vector<std::unique_ptr<CRasterDoc>> docs;
};

TEST_F(ControlFields, WithoutAWindowRefreshReadFieldsAndResetDisplayDoNothing) {
  docs[0]->m_dRefreshFrequency = 10.5;
  view.has_fields = true;
  view.fields.runs = 9;
  CSimControlDlg& c = OpenOn(docs[0].get(), false);
  EXPECT_EQ(c.Refresh(), 1);
  c.ReadFields();
  c.ResetDisplay();
  c.SetRefreshDocument(docs[1].get());
  EXPECT_EQ(g_simControl.m_nRuns.load(), 1);
  EXPECT_EQ(docs[0]->m_dRefreshFrequency, 10.5);
  EXPECT_EQ(c.Rows().Count(), 0);
  EXPECT_EQ(c.m_pRefreshDoc, docs[0].get());
  EXPECT_EQ(view.Texts(), std::vector<std::string>{});
}

TEST_F(ControlFields, RefreshShowsTheSettingsAndStoresTheRefreshFrequencyInWholeUnits) {
  docs[0]->m_dRefreshFrequency = 10.5;
  globals["rate"]->SetValue(1, 0.5);
  CSimControlDlg& c = OpenOn(docs[0].get(), true);
  ASSERT_EQ(c.Refresh(), 1);
  EXPECT_EQ(view.shown.length_minor, 0);
  EXPECT_EQ(view.shown.length_major, 100);
  EXPECT_EQ(view.shown.refresh_minor, 10);
  EXPECT_EQ(view.shown.units, "Days          Years");
  EXPECT_EQ(docs[0]->m_dRefreshFrequency, 10.0);
  EXPECT_EQ(docs[0]->m_dRefreshInterval, 10.0);
  ASSERT_EQ(c.Rows().Count(), 2);
  EXPECT_EQ(c.Rows().Value(1), "0.500000");
  EXPECT_EQ(view.Texts().back(), "name rate[0] = 0.000000");

  view.has_fields = true;
  view.fields.runs = 3;
  view.fields.length_minor = 5;
  view.fields.length_major = 1;
  view.fields.refresh_minor = 2;
  view.fields.slowdown = 7;
  c.ReadFields();
  EXPECT_EQ(g_simControl.m_nRuns.load(), 3);
  EXPECT_EQ(g_simControl.m_fLength.load(), 370.25);
  EXPECT_EQ(docs[0]->m_dRefreshFrequency, 2.0);
  EXPECT_EQ(c.m_nSlowdown.load(), 7);

  EXPECT_EQ(c.OnSetValue("rate[1]", "0.75", 0), 1);
  EXPECT_EQ(globals["rate"]->GetValue(1), 0.75);
  c.UpdateDisplay();
  EXPECT_EQ(c.Rows().Value(1), "0.750000");
}

TEST_F(ControlFields, RefreshDocumentFollowsTheActiveDocumentAndItsClosing) {
  CSimControlDlg& c = OpenOn(docs[2].get(), true);
  docs[1]->m_dRefreshFrequency = 400.0;
  c.SetRefreshDocument(docs[1].get());
  EXPECT_EQ(view.Texts(), std::vector<std::string>{"refresh 34 1"});
  EXPECT_EQ(docs[1]->m_dRefreshFrequency, 399.25);

  c.OnDocumentClosed(docs[0].get());  // not the refresh document
  EXPECT_EQ(c.m_pRefreshDoc, docs[1].get());
  c.OnDocumentClosed(docs[1].get());
  EXPECT_EQ(c.m_pRefreshDoc, docs[2].get());  // the last place of the table
  docs[0].reset();
  docs[1].reset();
  c.OnDocumentClosed(docs[2].get());
  EXPECT_EQ(c.m_pRefreshDoc, nullptr);
  c.OnChangeRefreshFrequency(5, 0);  // no document: nothing stored
}

TEST_F(ControlFields, RunsLoweredBelowTheCurrentRunSnapBack) {
  CSimControlDlg& c = OpenOn(nullptr, true);
  std::atomic_ref<int32_t>(*sim_run_ptr()).store(3);
  c.OnChangeRuns(1);
  EXPECT_EQ(g_simControl.m_nRuns.load(), 3);
  EXPECT_EQ(view.Texts(), std::vector<std::string>{"runs 3"});
  c.OnChangeRuns(5);
  EXPECT_EQ(g_simControl.m_nRuns.load(), 5);
  std::atomic_ref<int32_t>(*sim_run_ptr()).store(0);
}

TEST_F(ControlFields, GlobalListsAreClearedOnlyWithoutASimulationThread) {
  FakeModel& m = AddModel("m");
  std::atomic<bool> release{false};
  m.on_begin_simulation = [&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  CSimControlDlg& c = OpenOn(nullptr, true);
  ASSERT_EQ(c.Refresh(), 1);
  c.StartStop(0, 0);
  c.ClearGlobalLists();
  EXPECT_EQ(c.Rows().Count(), 2);
  release = true;
  ASSERT_TRUE(wait_until([&] { return !c.SimThreadRunning(); }));
  c.ClearGlobalLists();
  EXPECT_EQ(c.Rows().Count(), 0);
}

}  // namespace
