// The display refresh of an output document: a redraw once the views have painted the last
// one, else twice the interval.
#include <gtest/gtest.h>

#include <vector>

#include "engine/marbo_model.h"
#include "raster/raster_doc.h"
#include "runtime/scheduler.h"

namespace {

class PaintedDoc : public CRasterDoc {
 public:
  void RedrawView(int) override {
    redraws.push_back(sim_get_time());
    if (paints) m_bPainted = 1;  // a view paints at once
  }
  bool paints = false;
  std::vector<double> redraws;
};

int32_t keep_alive(void*, int32_t flag) {
  if (flag == 0) sim_schedule_event(1.0, keep_alive, nullptr, 1);
  return 1;
}

// Runs 40 time units with the refresh first due at 1.
void run_refresh(PaintedDoc& doc) {
  doc.m_dRefreshInterval = doc.m_dRefreshFrequency;
  sim_set_length(40.0);
  sim_schedule_event(1.0, keep_alive, nullptr, 1);
  sim_schedule_event(1.0, layer_refresh_event, &doc, 0);
  sim_set_state(SIM_RUNNING);
  sim_run(1);
  sim_set_state(SIM_STOPPED);
  sim_clear_events(1);
}

TEST(LayerRefresh, LaggingViewsDoubleTheIntervalAndPaintingOnesRedrawEveryTime) {
  PaintedDoc lagging;
  lagging.m_dRefreshFrequency = 1.0;
  run_refresh(lagging);
  // Fired at 1, 3, 7, 15 and 31, never asking for a redraw.
  EXPECT_TRUE(lagging.redraws.empty());
  EXPECT_EQ(lagging.m_dRefreshInterval, 32.0);

  PaintedDoc painting;
  painting.paints = true;
  painting.m_bPainted = 1;
  painting.m_dRefreshFrequency = 2.0;
  run_refresh(painting);
  std::vector<double> every_two;
  for (double t = 1.0; t <= 40.0; t += 2.0) every_two.push_back(t);
  EXPECT_EQ(painting.redraws, every_two);
  EXPECT_EQ(painting.m_dRefreshInterval, 2.0);
  EXPECT_EQ(painting.m_bPainted, 1);

  // Cancelled or at the end of a run: nothing happens and nothing is scheduled.
  EXPECT_EQ(layer_refresh_callback(&painting, -1), 1);
  EXPECT_EQ(layer_refresh_callback(nullptr, 0), 1);
  EXPECT_EQ(painting.redraws.size(), every_two.size());
}

}  // namespace
