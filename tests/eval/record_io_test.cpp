#include <gtest/gtest.h>

#include "eval/structured/record_io.h"
#include "structured_fixture.h"

namespace {

using SF = StructFixture;

TEST(RecordIo, SourceTakesTheStorageFromItsStartAndPads) {
  SF fx;
  fx.global(SF::R, 0) = 4;
  fx.global(SF::R, 1) = 5;
  fx.global(SF::P) = 7;
  Func ref;
  SF::make_ref(&ref, SF::R, 1);  // the element plays no part for a global
  const double* r = fn_record_source(fx.cx, &ref, 2);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r[0], 4);
  EXPECT_EQ(r[1], 5);
  ref.first_var = SF::P;  // one value for a width of 3: padded, never read past
  r = fn_record_source(fx.cx, &ref, 3);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r[0], 7);
  EXPECT_EQ(r[1], 0);
  EXPECT_EQ(r[2], 0);
  fx.event_vars[1] = 9;  // an event variable at its element
  ref.first_var = VAR_CODE_EVENT_VARS;
  ref.first_elem = 1;
  r = fn_record_source(fx.cx, &ref, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r[0], 9);
  for (int32_t code : {int32_t{0}, int32_t{VAR_CODE_TIME}, SF::Y}) {  // no record storage
    ref.first_var = code;
    EXPECT_EQ(fn_record_source(fx.cx, &ref, 1), nullptr) << code;
  }
  func_free(&ref);
}

TEST(RecordIo, SinkClampsBlocksAndConvertsCells) {
  SF fx;
  Func ref;
  SF::make_ref(&ref, SF::R);
  const double data[3] = {1.5, -2.9, 3};
  ASSERT_TRUE(fn_record_sink(fx.cx, &ref, false, data, 3));  // R holds two values
  EXPECT_EQ(fx.global(SF::R, 0), 1.5);
  EXPECT_EQ(fx.global(SF::R, 1), -2.9);
  EXPECT_EQ(fx.global(SF::P), 0.0);
  ASSERT_TRUE(fn_record_sink(fx.cx, &ref, false, nullptr, 2));
  EXPECT_EQ(fx.global(SF::R, 1), 0.0);
  // Per cell: Y (int32) and F (float32) at the current location; the third value has no layer.
  fx.location = 4;
  ref.first_var = SF::Y;
  ASSERT_TRUE(fn_record_sink(fx.cx, &ref, true, data + 1, 2));
  EXPECT_EQ(fx.y_cells[4], -2);
  EXPECT_EQ(fx.f_cells[4], 3.0f);
  EXPECT_EQ(fx.y_cells[3], 0);
  ref.first_var = 0;
  EXPECT_FALSE(fn_record_sink(fx.cx, &ref, false, data, 1));
  EXPECT_FALSE(fn_record_sink(fx.cx, &ref, true, data, 1));
  func_free(&ref);
}

}  // namespace
