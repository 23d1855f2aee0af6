// OUTPUT RECORD lines, byte for byte.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "eval/evaluator.h"
#include "eval/output_record.h"
#include "expr/func.h"
#include "raster/legend.h"
#include "runtime/error_report.h"
#include "runtime/frame.h"
#include "runtime/handles.h"
#include "runtime/registry.h"
#include "runtime/sim_hooks.h"
#include "tests/eval/eval_context.h"
#include "tests/runtime/file_size_limit.h"

namespace {

// A registry of 3 x 100 cells with one global "g" and one output "out", a record file behind
// a handle, and the reports collected.
class OutputRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_message_box_sink([this](const char* text, int) {
      reports.emplace_back(text);
      return 1;
    });
    reg = registry_create(100, 3, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_EQ(registry_register_variable(&reg, "g", REG_VAR_ASPATIAL, 0, 3, 0, 0, 0), 1);
    ASSERT_EQ(registry_register_variable(&reg, "out", REG_VAR_OUTPUT, 0, 1, 0, 0, 0), 1);
    ASSERT_EQ(registry_register_data(reg, g, "g", 3, 0, 0, nullptr), 1);
    frame = registry_make_frame(reg);
    frame->slots[VAR_CODE_LOCATION] = &location;
    frame->slots[VAR_CODE_INDEX] = &index;
    frame->slots[VAR_CODE_RUN] = &run;
    frame->slots[VAR_CODE_TIME] = &time;
    file = std::tmpfile();
    id = handle_create(HandleType::RecordFile, file);
    frame_double_slot(frame, VAR_CODE_OUTPUTS)[0] = id;
    out().numChannels = 7;
  }
  void TearDown() override {
    func_free(&node);
    handle_release(id);
    std::fclose(file);
    registry_free_frame(reg, frame);
    registry_free(reg);
    set_message_box_sink(nullptr);
  }
  RegistryEntry& out() { return reg->entries[reg->outputStart]; }

  // OUTPUT RECORD with a condition and constant fields (element numbers -1).
  void build(double condition, const std::vector<double>& fields) {
    func_free(&node);
    ASSERT_EQ(func_create(&node, FUNC_OUTPUT_RECORD, static_cast<int>(fields.size()) + 1,
                          static_cast<int>(fields.size()) + 1),
              1);
    node.first_var = VAR_CODE_OUTPUTS;
    make_constant(&node.subs[0], condition);
    for (size_t i = 0; i < fields.size(); ++i) {
      make_constant(&node.subs[i + 1], fields[i]);
      node.coefs[i + 1] = -1;
    }
  }
  std::string written() {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    int c;
    while ((c = std::fgetc(file)) != EOF) text.push_back(static_cast<char>(c));
    std::fclose(file);
    handle_release(id);
    file = std::tmpfile();
    id = handle_create(HandleType::RecordFile, file);
    frame_double_slot(frame, VAR_CODE_OUTPUTS)[0] = id;
    return text;
  }
  double eval() { return fn_evaluate(reg, &node, frame); }

  Registry* reg = nullptr;
  VariableFrame* frame = nullptr;
  double g[3] = {10, 20, 30};
  int32_t location = 257, index = 0, run = 2;
  double time = 10.5;
  FILE* file = nullptr;
  double id = 0;
  Func node{};
  std::vector<std::string> reports;
};

TEST_F(OutputRecordTest, LeadingFieldsByRecordKind) {
  struct Case {
    double lower, upper;
    std::vector<double> fields;
    const char* line;
  };
  const Case cases[] = {
      {0, -1, {3, 0.25}, "7\t2\t10.500000\t2\t57\t3\t0.250000\n"},
      {2, 0, {-4}, "7\t2\t10.500000\t-4\n"},
      {3, 0, {1, 2}, "1\t2\n"},
  };
  for (const Case& c : cases) {
    out().lowerBound = c.lower;
    out().upperBound = c.upper;
    build(1, c.fields);
    EXPECT_EQ(eval(), 1.0);
    EXPECT_EQ(written(), c.line);
  }
}

TEST_F(OutputRecordTest, ConditionAndMissingFile) {
  build(0.9, {1});
  EXPECT_EQ(eval(), 0.0);
  EXPECT_EQ(written(), "");
  build(-2, {1});
  EXPECT_EQ(eval(), -2.0);
  EXPECT_EQ(written(), "7\t2\t10.500000\t2\t57\t1\n");

  frame_double_slot(frame, VAR_CODE_OUTPUTS)[0] = 0;
  EXPECT_EQ(eval(), 0.0);
  EXPECT_EQ(eval(), 0.0);
  EXPECT_EQ(reports, std::vector<std::string>{"Error: File for output variable not opened"});
  // A made-up handle is refused by the handle table, never taken for a file.
  frame_double_slot(frame, VAR_CODE_OUTPUTS)[0] = 12345;
  EXPECT_EQ(eval(), 0.0);
  EXPECT_EQ(reports.size(), 2u);
}

TEST_F(OutputRecordTest, VectorFieldAndLabels) {
  out().lowerBound = 3;
  out().upperBound = 0;
  // Field: g[Index] for element numbers 0, 1, 2.
  func_free(&node);
  ASSERT_EQ(func_create(&node, FUNC_OUTPUT_RECORD, 4, 4), 1);
  node.first_var = VAR_CODE_OUTPUTS;
  make_constant(&node.subs[0], 1);
  for (int i = 1; i <= 3; ++i) {
    make_variable(&node.subs[i], VAR_CODE_FIRST_GLOBAL, 0, VAR_CODE_INDEX, 0);
    node.coefs[i] = i - 1;
  }
  eval();
  EXPECT_EQ(written(), "10\t20\t30\n");
  EXPECT_EQ(frame->slots[VAR_CODE_INDEX], &index);

  // Labelled fields (form 1) over a legend of 0, 1, 2 bounded to [0, 2]; values out of the
  // bounds are written as numbers; a label's own line feed is dropped.
  CLegend legend(3);
  legend.SetLabel(0, "low");
  legend.SetLabel(1, "mid\n");
  reg->entries[reg->aspatialStart].labels = &legend;
  reg->entries[reg->aspatialStart].lowerBound = 0;
  reg->entries[reg->aspatialStart].upperBound = 2;
  g[0] = 1;
  g[1] = 0;
  g[2] = 5;
  for (int i = 1; i <= 3; ++i) node.subs[i].form = 1;
  eval();
  EXPECT_EQ(written(), "mid\tlow\t5\n");
  reg->entries[reg->aspatialStart].labels = nullptr;
}

TEST_F(OutputRecordTest, OverlongLineIsReportedAndCut) {
  std::vector<double> fields(400, 0.123456);  // "\t0.123456" is 9 characters each
  build(1, fields);
  eval();
  const std::string line = written();
  EXPECT_LE(line.size(), static_cast<size_t>(OUTPUT_RECORD_MAX_LINE) + 1);
  EXPECT_EQ(line.back(), '\n');
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports[0], "Error: OUTPUT RECORD length too long!.  Fatal Error.");
}

// A record file that cannot take more (a full disk: writes past a size limit fail) is
// reported once, and the run is asked to end.
TEST_F(OutputRecordTest, AFailedWriteIsReportedOnceAndStopsTheRun) {
  std::vector<double> fields(50, 0.123456);
  build(1, fields);
  sim_set_state(SIM_RUNNING);
  {
    FileSizeLimit limit(4096);
    for (int i = 0; i < 100; ++i) eval();  // about 45 KB of lines
  }
  const int32_t state = sim_state.load();
  sim_set_state(SIM_STOPPED);
  EXPECT_EQ(state, SIM_STOPPED);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Could not write record file : disk full");
  // What the file holds is whole lines, each as the first: none cut short.
  const std::string text = written();
  const size_t first = text.find('\n') + 1;
  ASSERT_GT(first, 0u);
  ASSERT_EQ(text.size() % first, 0u) << text.size() << " " << first;
  for (size_t at = 0; at < text.size(); at += first)
    EXPECT_EQ(text.compare(at, first, text, 0, first), 0) << at;
}

}  // namespace
