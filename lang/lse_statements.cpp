// Statements of property bodies and cell expressions: main expressions and assignments.
#include "lang/lse_parse_state.h"

int lse_statement_done(LseParser* lp) {
  return lse_take_main_expression(lp);
}
