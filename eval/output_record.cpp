// OUTPUT RECORD: one tab-separated line per evaluation whose condition holds.

#include "eval/output_record.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "eval/evaluator.h"
#include "eval/handlers.h"
#include "eval/labels.h"
#include "eval/operands.h"
#include "runtime/model_text.h"
#include "runtime/error_report.h"
#include "runtime/handles.h"
#include "runtime/safe_file.h"
#include "runtime/scheduler.h"
#include "runtime/sim_hooks.h"

namespace {

// Appends a number field: a whole number as an integer, anything else with six decimals.
void append_number(std::string* line, double v, bool tab) {
  char text[64];
  // A double below 9.2e18 in size fits a long long, so the cast is defined. NaN fails the first
  // test and infinity the second, and both go to %f. So 3.0 is written as "3" and 2.5 as
  // "2.500000".
  if (std::ceil(v) == v && std::fabs(v) < 9.2e18)
    std::snprintf(text, sizeof text, "%s%lld", tab ? "\t" : "", static_cast<long long>(v));
  else std::snprintf(text, sizeof text, "%s%f", tab ? "\t" : "", v);
  line->append(text);
}

}  // namespace

double fn_output_record(EvalContext& cx, Func* node) {
  static std::string line;  // grows to the longest line and stays

  const int32_t p = node->first_elem;
  const Registry* reg = cx.registry;
  if (node->first_var != VAR_CODE_OUTPUTS || p < 0 || p >= reg->numOutputs ||
      !cx.frame->slots[VAR_CODE_OUTPUTS])
    return fn_report_once(node, "OUTPUT RECORD: not an output variable");
  const double id = frame_double_slot(cx.frame, VAR_CODE_OUTPUTS)[p];
  FILE* file = nullptr;
  if (id != 0.0) {
    file = static_cast<FILE*>(handle_get(id, HandleType::RecordFile, "Func"));
    if (!file) return 0.0;  // reported by the handle table
  }
  if (!file) {
    // second_elem doubles as the reported flag: 0 means not yet reported, and -1 silences later
    // evaluations of this node.
    if (node->second_elem == 0) {
      report_error("Error: File for output variable not opened", nullptr);
      node->second_elem = -1;
    }
    return 0.0;
  }
  if (node->sub_count < 1) return 0.0;
  // The condition is tested after truncation, so 0.5 writes nothing, while 2.7 writes a record and
  // makes the function return 2.
  const int64_t c = truncate_to_int64(fn_sub(cx, node, 0));
  if (c == 0) return 0.0;

  const RegistryEntry& out = reg->entries[reg->outputStart + p];
  // Bounds of 0 and -2 give kind 2. Kinds up to 1 lead with identifier, run, time, row and column,
  // kind 2 stops after the time, and higher kinds have no lead at all.
  const int64_t kind = truncate_to_int64(out.lowerBound - out.upperBound);
  const int32_t* run = frame_int_slot(cx.frame, VAR_CODE_RUN);
  const double* time = frame_double_slot(cx.frame, VAR_CODE_TIME);
  char lead[160];
  line.clear();
  if (kind <= 1) {
    const int32_t* loc = frame_int_slot(cx.frame, VAR_CODE_LOCATION);
    int64_t row = 0, col = 0;
    if (loc && reg->cols > 0) {
      row = *loc / reg->cols;
      col = *loc % reg->cols;
    }
    std::snprintf(lead, sizeof lead, "%d\t%d\t%f\t%lld\t%lld", out.numChannels, run ? *run : 0,
                  time ? *time : 0.0, static_cast<long long>(row), static_cast<long long>(col));
    line.append(lead);
  } else if (kind == 2) {
    std::snprintf(lead, sizeof lead, "%d\t%d\t%f", out.numChannels, run ? *run : 0,
                  time ? *time : 0.0);
    line.append(lead);
  }

  const int32_t n = fn_sub_total(node);
  void** slots = cx.frame->slots;
  for (int32_t i = 1; i < n; ++i) {
    Func* field = &node->subs[i];
    double v;
    // A coefficient of 0 or more fixes the Index that this field is evaluated with. The slot
    // points at a local, so it must be put back before the local goes out of scope.
    if (i < node->coef_count && node->coefs[i] >= 0.0) {
      void* const saved = slots[VAR_CODE_INDEX];
      int32_t index = static_cast<int32_t>(truncate_to_int64(node->coefs[i]));
      slots[VAR_CODE_INDEX] = &index;
      v = fn_sub(cx, node, i);
      slots[VAR_CODE_INDEX] = saved;
    } else {
      v = fn_sub(cx, node, i);
    }
    const size_t before = line.size();
    // From kind 3 on nothing precedes field 1, so it takes no tab; otherwise the line would open
    // with an empty column.
    const bool tab = kind < 3 || i > 1;
    const char* label = fn_value_label(cx, field, v);
    if (*label) {
      if (tab) line.push_back('\t');
      line.append(label);
      // One line end is stripped, feed first and then return, so that "\r\n" goes whole and a
      // label cannot split the record.
      if (!line.empty() && line.back() == '\n') line.pop_back();
      if (!line.empty() && line.back() == '\r') line.pop_back();
    } else {
      // An empty label would lose the column; the value is written as a number instead.
      append_number(&line, v, tab);
    }
    if (line.size() > static_cast<size_t>(OUTPUT_RECORD_MAX_LINE)) {
      report_error("Error: OUTPUT RECORD length too long!.  Fatal Error.", nullptr);
      // Cutting back to the earlier size removes the field together with its tab. The loop goes
      // on, so a shorter field after it may still fit.
      line.resize(before);
    }
  }
  line.push_back('\n');
  // The stream's error flag stays set once a write has failed, so sampling it before this write
  // tells a first failure from a repeated one.
  const bool failed_before = std::ferror(file) != 0;
  if (!forward_model_text(file, line.c_str())) {
    // The file cannot take more: reported once, and the run ends.
    const int err = errno;
    if (!failed_before) {
      const auto* names = static_cast<const char(*)[FUNC_NAME_SIZE]>(out.data);
      report_errorf(nullptr, "Could not write record file %s: %s",
                    names && out.ownsData > 0 ? names[0] : "", file_error_text(err).c_str());
      sim_set_state(SIM_STOPPED);  // the simulation ends, this run at once
      sim_request_stop();
    }
    return 0.0;
  }
  return static_cast<double>(c);
}
