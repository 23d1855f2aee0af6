#include "eval/handler_families.h"

void fn_install_output_record_handlers() {}
