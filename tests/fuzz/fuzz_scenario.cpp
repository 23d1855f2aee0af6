// Scenario scripts: any text is parsed or refused cleanly, the parse always ends, and no
// script file stays open. The script may include itself ("SCENARIO : s.scn").
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fuzz_files.h"
#include "runtime/error_report.h"
#include "scenario/scenario_command_list.h"
#include "scenario/scenario_grammar.h"
#include "scenario/scenario_runner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    if (::chdir(fuzz_files::folder().c_str()) != 0) std::abort();
    static std::FILE* sink = std::fopen("/dev/null", "w");
    log_init("Marbo", sink, sink);
    return true;
  }();
  (void)ready;
  fuzz_files::write("s.scn", data, size);
  CScenarioCommandList list;
  if (scenario_open_file("s.scn") != 1) std::abort();
  scenario_parse_begin(&list);
  scenario_parse_tokens();
  while (scenario_include_depth() >= 0) scenario_close_file();
  scenario_parse_free_work();
  list.Validate();
  return 0;
}
