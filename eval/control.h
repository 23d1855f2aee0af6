// The builders of the probe nodes moved to expr/func_wrap.h, beside the expression nodes they
// rewrite.
#pragma once

#include "expr/func_wrap.h"
