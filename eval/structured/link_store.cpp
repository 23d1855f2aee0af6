#include "eval/structured/link_store.h"

// No container exists yet, so there is nothing to free.
void link_free(double, int) {}
