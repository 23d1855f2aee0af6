// The marbo program: start-up, then a batch run or the desktop interface.
#include <cstdio>

#include "app/marbo_app.h"
#include "app/startup.h"

int main(int argc, char** argv) {
  StartupInputs in = startup_inputs_from_process(argc, argv);
  // Help and version are answered before CMarboApp is constructed, so they need no start-up and no
  // ExitInstance.
  if (in.command_line.help) {
    std::fputs(command_line_usage(), stdout);
    return 0;
  }
  if (in.command_line.version) {
    std::printf("%s\n", MARBO_VERSION_TEXT);
    return 0;
  }
  CMarboApp app;
  // From here on each return passes through ExitInstance, which closes the log and hands back the
  // exit code.
  if (app_startup(app, in) < 0) return app.ExitInstance(1);
  if (app.m_bInteractive) {
    std::fputs("marbo: the desktop interface is not built in this version; "
               "run a scenario script in batch mode with marbo -p FILE\n", stderr);
    return app.ExitInstance(2);
  }
  return app.ExitInstance(app_run_batch(app, in.command_line.file));
}
