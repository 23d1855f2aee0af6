// The command line: one file to open, "-p" to run it in batch mode (the print verb of the
// desktop shells), "--help" and "--version". The first argument that does not begin with
// '-' names the file; options may stand before or after it. Other options are ignored, each
// with a warning.
#pragma once

#include <string>
#include <vector>

struct CommandLine {
  std::string file;                  // empty when no file is named
  bool print = false;                // "-p": open the file in batch mode
  bool help = false;                 // "--help" or "-h"
  bool version = false;              // "--version"
  std::vector<std::string> unknown;  // options ignored
};

CommandLine parse_command_line(const std::vector<std::string>& args);

// The text --help prints.
const char* command_line_usage();
