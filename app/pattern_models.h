// The pattern models a document opens and saves (neutral, fractal, site-specific: the
// document's own, bound to its layer; value: one for the whole program).
#pragma once

#include <memory>

#include "app/app_ports.h"

// The factory the documents use unless another is installed.
std::unique_ptr<PatternModel> app_pattern_models(PatternKind kind, CMarboDoc& doc);
