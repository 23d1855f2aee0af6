// Landscape event files and cell-expression files: any text is parsed or refused cleanly.
#include "fuzz_files.h"
#include "lang/lse_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_files::write("event.lse", data, size);
  const std::string path = fuzz_files::path("event.lse");
  LandscapeEvent event;
  lse_init_event(&event);
  parse_lse_event_file(path.c_str(), &event, 10, 10, 0, 0, nullptr);
  lse_free_event(&event);
  CellExpression ce;
  ce_init(&ce, nullptr);
  parse_cell_expression_file(path.c_str(), &ce, 10, 10, 0, nullptr, 0);
  ce_free(&ce);
  return 0;
}
