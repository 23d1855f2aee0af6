// The dynamic-model registry: order, re-registration, removal, the current model and the
// limit of 16.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/dynamic_model.h"
#include "tests/runtime/log_capture.h"

namespace {

class DynamicModelTest : public LogCaptureTest {
 protected:
  void TearDown() override {
    while (dynamic_model_count > 0) CDynamicModel::RemoveDynamicModel(dynamic_models[0]);
    LogCaptureTest::TearDown();
  }
  static std::vector<CDynamicModel*> places() {
    return std::vector<CDynamicModel*>(dynamic_models, dynamic_models + dynamic_model_count);
  }
};

TEST_F(DynamicModelTest, RegistrationOrderRemovalAndCurrentModel) {
  CDynamicModel a, b, c;
  a.Register();
  b.Register();
  a.Register();  // moves to the last place, no second entry
  EXPECT_EQ(places(), (std::vector<CDynamicModel*>{&b, &a}));
  EXPECT_EQ(current_dynamic_model, &a);
  c.Register();
  b.Unregister();  // the last entry fills the freed place
  EXPECT_EQ(places(), (std::vector<CDynamicModel*>{&c, &a}));
  EXPECT_EQ(current_dynamic_model, &c);
  c.Unregister();  // the current one leaves: place 0 becomes current
  EXPECT_EQ(current_dynamic_model, &a);
  EXPECT_EQ(CDynamicModel::RemoveDynamicModel(&b), 1);  // not registered: no error
  a.Unregister();
  EXPECT_EQ(dynamic_model_count, 0);
  EXPECT_EQ(current_dynamic_model, nullptr);
}

TEST_F(DynamicModelTest, SeventeenthModelIsRefusedAndDestructorsUnregister) {
  std::vector<std::unique_ptr<CDynamicModel>> models;
  for (int i = 0; i < kMaxDynamicModels; ++i) {
    models.push_back(std::make_unique<CDynamicModel>());
    ASSERT_EQ(CDynamicModel::AddDynamicModel(models.back().get()), 1);
  }
  CDynamicModel extra;
  EXPECT_EQ(CDynamicModel::AddDynamicModel(&extra), -1);
  EXPECT_EQ(take_log(), "Marbo Error : Too many dynamic models\n");
  EXPECT_EQ(dynamic_model_count, kMaxDynamicModels);
  // Re-adding a registered model is a move, not a 17th entry.
  EXPECT_EQ(CDynamicModel::AddDynamicModel(models[3].get()), 1);
  EXPECT_EQ(dynamic_models[kMaxDynamicModels - 1], models[3].get());
  models.erase(models.begin() + 5);
  EXPECT_EQ(dynamic_model_count, kMaxDynamicModels - 1);
  for (int i = 0; i < dynamic_model_count; ++i) EXPECT_NE(dynamic_models[i], nullptr);
  models.clear();
  EXPECT_EQ(dynamic_model_count, 0);
}

TEST_F(DynamicModelTest, BaseOperationsGoOn) {
  CDynamicModel m;
  EXPECT_EQ(m.BeginSimulation(3, 100.0), 1);
  EXPECT_EQ(m.BeginRun(1), 1);
  EXPECT_EQ(m.EndRun(-1), 1);
}

}  // namespace
