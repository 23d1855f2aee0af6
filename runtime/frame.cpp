/*
 * Builds, refreshes and frees the table of data pointers that is indexed by variable code.
 * registry_make_frame fills the fixed slots from the scheduler and from two value blocks of its
 * own, then leaves the layers and globals to registry_update_frame, which can be run again when
 * their data moves. registry_free_frame gives back the two value blocks and the frame.
 */
#include "runtime/frame.h"

#include <cstdlib>

#include "runtime/error_report.h"
#include "runtime/scheduler.h"

namespace {

// A zeroed block of n doubles (an empty block for 0); null with a report on failure.
double* new_value_block(int n) {
  // At least one double is requested, because calloc may return null for zero bytes and null means
  // failure here.
  void* block = std::calloc(n > 0 ? static_cast<size_t>(n) : 1, sizeof(double));
  if (!block) report_error("Memory Allocation problem!", "REG");
  return static_cast<double*>(block);
}

}  // namespace

VariableFrame* registry_make_frame(const Registry* registry) {
  if (!registry) return nullptr;
  // Summed in 64 bits so that the range check below sees the true count; 2 globals and 3 layers
  // give 20 slots.
  const int64_t count =
      int64_t{registry->numAspatials} + registry->numLayers + VAR_CODE_FIRST_GLOBAL;
  void* block =
      count > 0 && count < (int64_t{1} << 31)
          ? std::calloc(1, sizeof(VariableFrame) + static_cast<size_t>(count) * sizeof(void*))
          : nullptr;
  if (!block) {
    report_error("Memory Allocation problem!", "REG");
    return nullptr;
  }
  VariableFrame* frame = static_cast<VariableFrame*>(block);
  // The table lies directly behind the struct in the same block, so one free releases both.
  frame->slots = reinterpret_cast<void**>(frame + 1);
  frame->numSlots = static_cast<int32_t>(count);
  frame->slots[VAR_CODE_RUN] = sim_run_ptr();
  frame->slots[VAR_CODE_TIME] = sim_time_ptr();
  frame->slots[VAR_CODE_END_TIME] = sim_end_time_ptr();
  frame->slots[VAR_CODE_LOCALS] = new_value_block(registry->numLocals);
  frame->slots[VAR_CODE_OUTPUTS] = new_value_block(registry->numOutputs);
  registry_update_frame(registry, frame);
  return frame;
}

void registry_update_frame(const Registry* registry, VariableFrame* frame) {
  if (!registry || !frame) return;
  // A frame built before a later registration is stale; it is never written past its table.
  for (int i = 0; i < registry->numLayers; ++i) {
    const int64_t code = int64_t{registry->firstLayerCode} + i;
    if (code < frame->numSlots)
      frame->slots[code] = registry->entries[registry->layerStart + i].data;
  }
  for (int i = 0; i < registry->numAspatials; ++i) {
    const int64_t code = int64_t{VAR_CODE_FIRST_GLOBAL} + i;
    if (code < frame->numSlots)
      frame->slots[code] = registry->entries[registry->aspatialStart + i].data;
  }
}

void registry_free_frame(const Registry* /*registry*/, VariableFrame* frame) {
  if (!frame) return;
  std::free(frame->slots[VAR_CODE_LOCALS]);
  std::free(frame->slots[VAR_CODE_OUTPUTS]);
  std::free(frame);
}
