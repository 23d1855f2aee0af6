#include "eval/handler_families.h"

void fn_install_control_handlers() {}
