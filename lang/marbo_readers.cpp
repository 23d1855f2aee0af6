// The simulation model reads its event files and macros through the landscape-event parser.
#include "lang/marbo_readers.h"

#include "engine/marbo_model.h"
#include "lang/lse_driver.h"
#include "lang/model_driver.h"

void marbo_readers_install() {
  MarboReaders readers;
  readers.event_file = parse_lse_event_file;
  readers.cell_expression_file = parse_cell_expression_file;
  marbo_set_readers(readers);
  model_reader_install();
}
