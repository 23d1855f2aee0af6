// Points frame slots 0 (Location) and 1 (SOURCE Location) of a cell expression at a caller's
// location counter for the lifetime of the object, and puts back what they held.
#pragma once

#include <cstdint>

#include "runtime/frame.h"

class LocationSlots {
 public:
  LocationSlots(VariableFrame* frame, int32_t* location) : frame_(frame) {
    if (!frame_) return;
    for (int s = 0; s < 2; ++s) {
      if (!frame_has_code(frame_, s)) continue;
      saved_[s] = frame_->slots[s];
      frame_->slots[s] = location;
    }
  }
  ~LocationSlots() {
    if (!frame_) return;
    for (int s = 0; s < 2; ++s)
      if (frame_has_code(frame_, s)) frame_->slots[s] = saved_[s];
  }
  LocationSlots(const LocationSlots&) = delete;
  LocationSlots& operator=(const LocationSlots&) = delete;

 private:
  VariableFrame* frame_;
  void* saved_[2] = {nullptr, nullptr};
};
