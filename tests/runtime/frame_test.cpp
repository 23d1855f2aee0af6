/*
 * Checks the table of slot pointers through which a registry's variables are reached by code. Each
 * test registers variables, makes a frame from the registry, and compares slots with the
 * scheduler's variables or the registry's entries. Fifteen slots are fixed; aspatial variables
 * take the codes from 15 on and layers follow them, while locals and outputs share one block each.
 * Slots are plain pointers, so attaching data calls for registry_update_frame before they are read
 * again. The frame is freed before its registry, which registry_free_frame still takes as an
 * argument.
 */
#include "runtime/frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/cell_types.h"
#include "runtime/registry.h"
#include "runtime/scheduler.h"

namespace {

// Registration takes the address of the registry pointer, so the pointer returned is the one left
// after the last call. A failed registration is reported but does not stop the loop; the caller
// frees the result.
Registry* build(std::initializer_list<std::pair<const char*, int>> vars) {
  Registry* reg = registry_create(0, 0, 0, 0, 0, 0, 0, 0, 0);
  for (const auto& [name, type] : vars)
    EXPECT_EQ(registry_register_variable(&reg, name, type, 0, 1, 0, 0, 0), 1) << name;
  return reg;
}

TEST(FrameTest, EmptyRegistryGivesFifteenSlots) {
  Registry* reg = build({});
  VariableFrame* frame = registry_make_frame(reg);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->numSlots, 15);
  EXPECT_EQ(frame->slots[VAR_CODE_RUN], sim_run_ptr());
  EXPECT_EQ(frame->slots[VAR_CODE_TIME], sim_time_ptr());
  EXPECT_EQ(frame->slots[VAR_CODE_END_TIME], sim_end_time_ptr());
  // Empty but usable blocks for no locals and no outputs.
  EXPECT_NE(frame->slots[VAR_CODE_LOCALS], nullptr);
  EXPECT_NE(frame->slots[VAR_CODE_OUTPUTS], nullptr);
  const int unset[] = {0, 1, 2, 3, 4, 7, 10, 11, 12, 13};
  for (int code : unset) EXPECT_EQ(frame->slots[code], nullptr) << code;
  registry_free_frame(reg, frame);
  registry_free(reg);
  // A null registry gives a null frame, and freeing null must be harmless.
  EXPECT_EQ(registry_make_frame(nullptr), nullptr);
  registry_free_frame(nullptr, nullptr);
}

TEST(FrameTest, SlotsFollowCodesAndOwnedBlocksStartZeroed) {
  Registry* reg = build({{"L0", REG_VAR_LAYER},
                         {"g0", REG_VAR_ASPATIAL},
                         {"L1", REG_VAR_LAYER},
                         {"g1", REG_VAR_ASPATIAL},
                         {"o0", REG_VAR_OUTPUT},
                         {"o1", REG_VAR_OUTPUT},
                         {"o2", REG_VAR_OUTPUT},
                         {"t0", REG_VAR_LOCAL},
                         {"t1", REG_VAR_LOCAL}});
  // The grid size is set by hand to agree with the 2 by 2 array attached to L1.
  reg->rows = reg->cols = 2;
  reg->cells = 4;
  std::vector<int8_t> l1(4);
  ASSERT_EQ(registry_register_data(reg, l1.data(), "L1", 2, 2, RASTER_INT8, nullptr), 1);
  VariableFrame* frame = registry_make_frame(reg);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->numSlots, 19);
  // Codes group by kind, not by order of registration: g0 and g1 take 15 and 16, L0 and L1 take 17
  // and 18. With the 15 fixed slots that makes 19; the outputs and locals add none.
  EXPECT_EQ(reg->firstLayerCode, 17);
  EXPECT_EQ(frame->slots[17], nullptr);  // L0: no data yet
  EXPECT_EQ(frame->slots[18], l1.data());
  EXPECT_EQ(frame->slots[15], nullptr);
  const double* locals = frame_double_slot(frame, VAR_CODE_LOCALS);
  const double* outputs = frame_double_slot(frame, VAR_CODE_OUTPUTS);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(locals[i], 0.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(outputs[i], 0.0);  // no stale value looks like a file

  // Attaching data frees or replaces blocks; the update brings every external slot along.
  ASSERT_EQ(registry_register_data(reg, nullptr, "L0", 0, 0, 0, nullptr), 1);
  // A null pointer still leaves the variable with a block: L0 had no data before, yet the loop
  // below expects its slot to be non-null.
  ASSERT_EQ(registry_register_data(reg, nullptr, "L1", 0, 0, 0, nullptr), 1);
  std::vector<double> g1 = {4, 5};
  ASSERT_EQ(registry_register_data(reg, g1.data(), "g1", 2, 1, 0, nullptr), 1);
  ASSERT_EQ(registry_register_data(reg, nullptr, "g0", 1, 1, 0, nullptr), 1);
  registry_update_frame(reg, frame);
  for (int code = 15; code < 19; ++code) {
    // A code is not an index into entries, so it is translated before the slot is compared with
    // the entry's data.
    const int index = registry_index_of_code(reg, code, 0);
    ASSERT_GE(index, 0);
    EXPECT_EQ(frame->slots[code], reg->entries[index].data) << code;
    EXPECT_NE(frame->slots[code], nullptr) << code;
  }
  // Code 16 is g1, whose second value is 5.
  EXPECT_EQ(frame_double_slot(frame, 16)[1], 5.0);
  registry_update_frame(nullptr, frame);
  registry_update_frame(reg, nullptr);
  registry_free_frame(reg, frame);
  registry_free(reg);
}

TEST(FrameTest, SchedulerSlotsShowCurrentValues) {
  Registry* reg = build({{"g", REG_VAR_ASPATIAL}});
  VariableFrame* frame = registry_make_frame(reg);
  ASSERT_NE(frame, nullptr);
  const double times[] = {0.0, 2.5, 1e6};
  // The frame is made once, before the loop, and not updated in it: its slots point at the
  // scheduler's own variables, so new values show at once.
  for (double t : times) {
    *sim_time_ptr() = t;
    *sim_end_time_ptr() = t + 10;
    *sim_run_ptr() = static_cast<int32_t>(t) + 1;
    EXPECT_EQ(*frame_double_slot(frame, VAR_CODE_TIME), t);
    EXPECT_EQ(*frame_double_slot(frame, VAR_CODE_END_TIME), t + 10);
    EXPECT_EQ(*frame_int_slot(frame, VAR_CODE_RUN), static_cast<int32_t>(t) + 1);
  }
  registry_free_frame(reg, frame);
  registry_free(reg);
}

TEST(FrameTest, StaleFrameIsNeverWrittenPastItsTable) {
  Registry* reg = build({{"L", REG_VAR_LAYER}});
  VariableFrame* frame = registry_make_frame(reg);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->numSlots, 16);
  // Registering after the frame was built moves the layer to code 16 and adds a layer.
  ASSERT_EQ(registry_register_variable(&reg, "g", REG_VAR_ASPATIAL, 0, 1, 0, 0, 0), 1);
  ASSERT_EQ(registry_register_variable(&reg, "M", REG_VAR_LAYER, 0, 1, 0, 0, 0), 1);
  ASSERT_EQ(registry_register_data(reg, nullptr, "g", 1, 1, 0, nullptr), 1);
  registry_update_frame(reg, frame);  // the sanitizer build catches a write past the table
  // The codes now run to 17 (g 15, L 16, M 17) while the table ends at slot 15, so only g's
  // pointer fits, in the slot that was L's.
  EXPECT_EQ(frame->slots[15], reg->entries[reg->aspatialStart].data);
  registry_free_frame(reg, frame);
  registry_free(reg);
}

}  // namespace
