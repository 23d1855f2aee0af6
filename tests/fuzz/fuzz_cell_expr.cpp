// Cell-expression files read from disk as the model reads them: with a registry of their own,
// and into a caller's registry that already holds variables. Any text is parsed or refused
// cleanly.
#include "fuzz_files.h"
#include "lang/lse_driver.h"
#include "runtime/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_files::write("expr.ce", data, size);
  const std::string path = fuzz_files::path("expr.ce");
  CellExpression own;
  ce_init(&own, nullptr);
  parse_cell_expression_file(path.c_str(), &own, 10, 10, 0, nullptr, 0);
  ce_free(&own);

  Registry* registry = registry_create(10, 10, 0, 0, 0, 0, 0, 0, 0);
  if (!registry) return 0;
  registry_register_variable(&registry, "elev", REG_VAR_LAYER, 0, 1, 1, 0, 0);
  registry_register_variable(&registry, "k", REG_VAR_ASPATIAL, 0, 4, 2, 0, 0);
  registry_register_variable(&registry, "age", REG_VAR_CELL, 0, 1, 1, 0, 0);
  CellExpression theirs;
  ce_init(&theirs, nullptr);
  theirs.registry = registry;
  parse_cell_expression_file(path.c_str(), &theirs, 10, 10, 0, nullptr, 1);
  if (theirs.registry) registry = theirs.registry;  // the parse hands the registry back
  theirs.registry = nullptr;
  ce_free(&theirs);
  registry_free(registry);
  return 0;
}
