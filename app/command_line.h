// The command line: one file to open, "-p" to run it in batch mode (the print verb of the
// desktop shells), "--help" and "--version". The first argument that does not begin with
// '-' names the file; options may stand before or after it. Any other option, and any
// argument after the file, is refused.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct CommandLine {
  std::string file;                  // empty when no file is named
  bool print = false;                // "-p": open the file in batch mode
  bool help = false;                 // "--help" or "-h"
  bool version = false;              // "--version"
  std::vector<std::string> unknown;  // options not known
  std::vector<std::string> extra;    // arguments after the file
};

CommandLine parse_command_line(const std::vector<std::string>& args);

// With an unknown option or an extra argument: writes one "marbo: ..." line naming the first
// of them and the usage to err, and returns 2, the exit status; so too for "-p" with no file
// (unless --help or --version is asked for). Otherwise 0.
int command_line_refusal(const CommandLine& cl, std::FILE* err);

// The text --help prints.
const char* command_line_usage();
