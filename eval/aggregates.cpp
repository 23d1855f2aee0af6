#include "eval/handler_families.h"

void fn_install_aggregate_handlers() {}
