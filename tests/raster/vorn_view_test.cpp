// The document and view core on its own, without the exchange document: a view asks its
// document through the document's answers, and a bare document's views ask nothing.
#include "raster/vorn_view.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct RecordingSink final : ViewSink {
  std::vector<CVornView*> made, ended;
  int repaints = 0;
  void RequestRepaint(CVornView*) override { ++repaints; }
  void ViewCreated(CVornView* v) override { made.push_back(v); }
  void ViewDestroyed(CVornView* v) override { ended.push_back(v); }
};

// A document that answers for a layer of its own (the exchange document's part, in small).
class LayerDocument final : public CDocument {
 public:
  CSRaster layer;
  std::vector<int> activations;
  int changes = 0;

 protected:
  CSRaster* ViewLayer() override { return &layer; }
  void ViewActivated(int activate, CVornView*) override { activations.push_back(activate); }
  void ViewLayerChanged() override { ++changes; }
};

class VornViewTest : public ::testing::Test {
 protected:
  void SetUp() override { g_pViewSink.store(&sink); }
  void TearDown() override { g_pViewSink.store(nullptr); }
  RecordingSink sink;
};

TEST_F(VornViewTest, ABareDocumentsViewsAskNothingOfIt) {
  CDocument doc;
  CVornView* v = doc.AddView();
  EXPECT_EQ(v->m_pDocument, nullptr);
  doc.UpdateAllViews();
  v->OnActivateView(1);
  v->OnPaint();
  EXPECT_EQ(v->m_pRaster, nullptr);
  EXPECT_EQ(v->m_nUpdates, 1);
  EXPECT_EQ(sink.repaints, 1);
}

TEST_F(VornViewTest, TheSinkHearsOfEveryViewMadeRemovedOrEndedWithItsDocument) {
  CVornView* removed = nullptr;
  CVornView* kept = nullptr;
  {
    CDocument doc;
    removed = doc.AddView();
    kept = doc.AddView();
    EXPECT_EQ(doc.FirstView(), removed);
    doc.RemoveView(removed);
    doc.RemoveView(removed);  // a view no longer there is not reported twice
    EXPECT_EQ(doc.FirstView(), kept);
  }
  EXPECT_EQ(sink.made, (std::vector<CVornView*>{removed, kept}));
  EXPECT_EQ(sink.ended, (std::vector<CVornView*>{removed, kept}));
}

TEST(VornViewCore, ADocumentThatAnswersGetsItsViewsQuestions) {
  LayerDocument doc;
  CVornView* v = doc.AddView();
  doc.UpdateAllViews();
  EXPECT_EQ(v->m_pRaster, &doc.layer);
  v->m_pRaster = nullptr;
  doc.UpdateAllViews();  // only the first update binds
  EXPECT_EQ(v->m_pRaster, nullptr);
  v->m_pRaster = &doc.layer;
  v->OnActivateView(1);
  v->OnActivateView(0);
  EXPECT_EQ(doc.activations, (std::vector<int>{1, 0}));

  doc.layer.SetModified(1);
  v->OnPaint();  // a layer without valid cells is not handed on
  EXPECT_EQ(doc.changes, 0);
  doc.layer.SetValid(1);
  v->OnPaint();
  v->OnPaint();  // once per change
  EXPECT_EQ(doc.changes, 1);
}

}  // namespace
