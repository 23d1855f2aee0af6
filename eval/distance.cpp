#include "eval/handler_families.h"

void fn_install_distance_handlers() {}
