// The variable frame: one data pointer per variable code, through which expressions reach
// their variables.
//
// Slots 0 to 5 point to int32_t, slots 6 to 14 and the globals' slots to doubles, a layer's
// slot to cells of the layer's cell type. The frame owns its table and the blocks of slots 9
// (locals) and 14 (outputs), both zeroed; slots 5, 6 and 8 point at the scheduler's run
// number, clock and end time; everything else is borrowed. A later registration changes the
// codes and leaves the frame stale: build it after the last registration and update it after
// every attachment of data.
#pragma once

#include <cstdint>

#include "runtime/registry.h"

struct VariableFrame {
  void** slots;      // indexed by variable code
  int32_t numSlots;  // numAspatials + numLayers + 15
};

VariableFrame* registry_make_frame(const Registry* registry);
void registry_update_frame(const Registry* registry, VariableFrame* frame);
void registry_free_frame(const Registry* registry, VariableFrame* frame);

// Typed views of a slot. The code must lie in 0 .. numSlots - 1.
inline int32_t* frame_int_slot(const VariableFrame* frame, int code) {
  return static_cast<int32_t*>(frame->slots[code]);
}
inline double* frame_double_slot(const VariableFrame* frame, int code) {
  return static_cast<double*>(frame->slots[code]);
}
inline bool frame_has_code(const VariableFrame* frame, int code) {
  return code >= 0 && code < frame->numSlots;
}
