/*
 * Sorts the arguments into a CommandLine without judging them; a separate check then turns what
 * was collected into at most one message and an exit status. Parsing prints nothing and cannot
 * fail, so its result has to go through command_line_refusal before it is acted on.
 */
#include "app/command_line.h"

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine cl;
  for (const std::string& a : args) {
    // The empty test comes first because front() needs at least one character. An empty argument
    // leaves cl.file empty when no file is named yet, so the next plain argument still becomes the
    // file.
    if (a.empty() || a.front() != '-') {
      if (cl.file.empty()) cl.file = a;
      else cl.extra.push_back(a);
    } else if (a == "-p") {
      cl.print = true;
    } else if (a == "--help" || a == "-h") {
      cl.help = true;
    } else if (a == "--version") {
      cl.version = true;
    } else {
      // Options are compared whole, so a lone "-" or a combined "-ph" ends up here.
      cl.unknown.push_back(a);
    }
  }
  return cl;
}

int command_line_refusal(const CommandLine& cl, std::FILE* err) {
  // Only the first matching case is reported, and unknown options come before extra arguments:
  // "marbo a b -x" complains about -x although b stands earlier. Asking for help or the version
  // excuses only the missing file, not the other two mistakes.
  if (!cl.unknown.empty())
    std::fprintf(err, "marbo: unknown option %s\n", cl.unknown.front().c_str());
  else if (!cl.extra.empty())
    std::fprintf(err, "marbo: unexpected argument %s after %s\n", cl.extra.front().c_str(),
                 cl.file.c_str());
  else if (cl.print && cl.file.empty() && !cl.help && !cl.version)
    std::fputs("marbo: -p needs a scenario file\n", err);
  else return 0;
  std::fputs(command_line_usage(), err);
  return 2;
}

const char* command_line_usage() {
  return "Usage: marbo [-p] [FILE]\n"
         "Builds and runs spatially explicit landscape models.\n"
         "\n"
         "  FILE        a scenario script, model file or raster to open\n"
         "  -p FILE     run FILE in batch mode: no display and no message boxes; the exit\n"
         "              status is 0 when the script ran to its end and no error was\n"
         "              reported, 1 when start-up, parsing, validation or a command failed\n"
         "              or an error was reported; every error is also written to the\n"
         "              standard error stream\n"
         "  -h, --help  print this help and exit\n"
         "  --version   print the version and exit\n"
         "\n"
         "A FILE named without -p also runs in batch mode when marbo.cfg sets \"Interface 0\".\n"
         "marbo.cfg is looked for in the working folder, in the folders of MARBOPath\n"
         "(separated by ';') and in the program's folder. The log marbo.log is written in the\n"
         "program's folder, or in the folder that MARBO_LOG_DIR names; while another running\n"
         "instance holds it, in marbo-PID.log beside it. The log names the random seed.\n"
         "Unknown options, arguments after FILE and -p without FILE are refused with exit\n"
         "status 2.\n";
}
