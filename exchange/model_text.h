// Model text forwarding lives in runtime/model_text.h, below the evaluator that writes records;
// the exchange installs its peer routine there.
#pragma once

#include "runtime/model_text.h"
