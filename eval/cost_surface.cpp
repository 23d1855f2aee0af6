#include "eval/handler_families.h"

void fn_install_cost_surface_handlers() {}
