// The desktop port as the libraries below reach it: app_install_desktop_port wires their
// hooks (views, the pattern models' dialogs) to the installed port, and null unwires them.
#include "app/desktop_port.h"

#include <gtest/gtest.h>

#include <vector>

#include "exchange/vorn_doc.h"
#include "models/dynamic_pattern.h"
#include "models/model_hooks.h"
#include "models/neutral_model.h"

namespace {

struct RecordingPort final : DesktopPort {
  std::vector<const void*> made, ended, closing, evaluated;
  void ViewCreated(CVornView* v) override { made.push_back(v); }
  void ViewDestroyed(CVornView* v) override { ended.push_back(v); }
  void NeutralModelClosing(CNeutralModel* m) override { closing.push_back(m); }
  void ValueModelEvaluated(CDynamicValueModel* m) override { evaluated.push_back(m); }
};

// Makes and ends a document with a view, a neutral model and a value model's result; the
// addresses the port should have heard of, in order.
std::vector<const void*> exercise_hooks() {
  std::vector<const void*> seen;
  {
    CVornDoc doc;
    seen.push_back(doc.AddView());
  }
  {
    CNeutralModel neutral;
    seen.push_back(&neutral);
  }
  CDynamicValueModel value;
  model_value_evaluated(&value);
  seen.push_back(&value);
  return seen;
}

TEST(DesktopPortWiring, TheLibrariesBelowReachTheInstalledPortOnly) {
  RecordingPort port;
  app_install_desktop_port(&port);
  const std::vector<const void*> seen = exercise_hooks();
  app_install_desktop_port(nullptr);
  EXPECT_EQ(port.made, (std::vector<const void*>{seen[0]}));
  EXPECT_EQ(port.ended, (std::vector<const void*>{seen[0]}));
  EXPECT_EQ(port.closing, (std::vector<const void*>{seen[1]}));
  EXPECT_EQ(port.evaluated, (std::vector<const void*>{seen[2]}));

  exercise_hooks();  // uninstalled: the port hears nothing more
  EXPECT_EQ(port.made.size() + port.ended.size() + port.closing.size() + port.evaluated.size(),
            4u);
}

}  // namespace
